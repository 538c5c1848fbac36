/*
 * Pins down how a list of served tables moves between the slots a user edits and the packed
 * entries that are stored. Storing closes the gaps and puts the SERVE_ALL_TABLES marker right
 * after the last table; loading brings the marker back to slot 20, which is index 19. The
 * parameterised cases compare both arrays in full after a call, because either function may
 * rewrite its input as well as its output. The round trip then chains load and store, and the last
 * tests cover the mode box and the colouring of slot text.
 */
#include "venue/ServedTables.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <utility>

using namespace qelvo;

namespace {

using Entries = std::array<uint16_t, ServedTableSlots>;
using Slots = std::array<int32_t, ServedTableSlots>;

// Held as an int so that it can stand in the int lists that list() takes for both array types.
constexpr int M = SERVE_ALL_TABLES;

// Lists are written as their leading values plus {slot index, value} pairs; everything else is 0.
template <typename Array>
Array list(std::initializer_list<int> front, std::initializer_list<std::pair<int, int>> at = {}) {
    Array a{};
    int i = 0;
    for (int v : front)
        a[static_cast<size_t>(i++)] = static_cast<typename Array::value_type>(v);
    // The pairs are applied after the leading values, so a pair wins where both name the same
    // index.
    for (auto [index, v] : at)
        a[static_cast<size_t>(index)] = static_cast<typename Array::value_type>(v);
    return a;
}

// Gives distinct values, so that a lost or swapped slot shows up in a comparison: n = 20 yields
// 101 to 120, n = 19 yields 101 to 119 and leaves index 19 at 0. n must not exceed
// ServedTableSlots.
Slots countingSlots(int n) {
    Slots s{};
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] = 101 + i;
    return s;
}

template <typename Array> std::string show(const Array& a) {
    std::string out = "[";
    // The last element is recognised by its address, which is why the loop binds by reference.
    // Comparing values would drop the comma after each element that happens to equal the last one,
    // such as the zeros in a short list.
    for (const auto& v : a)
        out += std::to_string(v) + (&v == &a.back() ? "" : ",");
    return out + "]";
}

struct StoreCase {
    // Becomes part of the test's name, so gtest needs it to be unique within the suite and made of
    // letters, digits and underscores.
    const char* name;
    Slots slotValues;
    bool accepted;
    Entries stored;   // the whole array after the call (entries start as 0xAAAA)
    Slots slotsAfter; // the slotValues after marker normalisation
};

class StoreServedTablesTest : public testing::TestWithParam<StoreCase> {};

TEST_P(StoreServedTablesTest, PacksAndNormalises) {
    const StoreCase& c = GetParam();
    // The call normalises the slots in place and the parameter is const, so it works on a copy.
    Slots slotValues = c.slotValues;
    Entries entries;
    // No case expects 0xAAAA from a write, so the full comparison tells an entry that was set to 0
    // from one that was never reached.
    entries.fill(0xAAAA);
    EXPECT_EQ(StoreServedTables(slotValues, entries), c.accepted);
    EXPECT_EQ(entries, c.stored) << show(entries);
    EXPECT_EQ(slotValues, c.slotsAfter) << show(slotValues);
}

// The fullest list that still has room for the marker: 101 to 119 in entries 0 to 18, then the
// marker in entry 19. Packed and loaded forms are the same here, so the load and round-trip tests
// use it as both input and result.
Entries fullWithMarker() {
    Entries e{};
    for (int i = 0; i < 19; ++i)
        e[static_cast<size_t>(i)] = static_cast<uint16_t>(101 + i);
    e[19] = M;
    return e;
}

Slots fullWithMarkerSlots() {
    Slots s = countingSlots(19);
    s[19] = M;
    return s;
}

// Describes a store that stopped at slot index from. For the slots 5, 0, 9, 1000 the first three
// are handled before the refusal: 5 and 9 are packed into entries 0 and 1, entry 2 is already
// cleared to 0, and entry 3 onwards keeps the fill pattern.
Entries untouchedFrom(Entries e, int from) {
    for (int i = from; i < ServedTableSlots; ++i)
        e[static_cast<size_t>(i)] = 0xAAAA;
    return e;
}

// A marker typed in another slot trades places with slot 20. In TypedMarkerTakesSlot20Value, 1, 2,
// 3, M with 31 in slot 20 becomes 1, 2, 3, 31 with M in slot 20, which packs to 1, 2, 3, 31, M. If
// slot 20 already holds the marker, the extra one turns into 0, as in ExtraMarkersVanish. AllEmpty
// shows that the unused entries are written as 0 and not skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreServedTablesTest,
    testing::Values(StoreCase{"ListedWithGaps", list<Slots>({5, 0, 9}), true, list<Entries>({5, 9}),
                              list<Slots>({5, 0, 9})},
                    StoreCase{"ServeAllWithTwoTables", list<Slots>({7, 8}, {{19, M}}), true,
                              list<Entries>({7, 8, M}), list<Slots>({7, 8}, {{19, M}})},
                    StoreCase{"TypedMarkerTakesSlot20Value", list<Slots>({1, 2, 3, M}, {{19, 31}}), true,
                              list<Entries>({1, 2, 3, 31, M}), list<Slots>({1, 2, 3, 31}, {{19, M}})},
                    StoreCase{"TypedMarkerWithEmptySlot20", list<Slots>({0, M, 4}), true,
                              list<Entries>({4, M}), list<Slots>({0, 0, 4}, {{19, M}})},
                    StoreCase{"TypedMarkerInSlot19", list<Slots>({}, {{18, M}, {19, 31}}), true,
                              list<Entries>({31, M}), list<Slots>({}, {{18, 31}, {19, M}})},
                    StoreCase{"ExtraMarkersVanish", list<Slots>({3, M, 4, 0, 0, M}, {{19, M}}), true,
                              list<Entries>({3, 4, M}), list<Slots>({3, 0, 4}, {{19, M}})},
                    StoreCase{"TwentyTablesPackWhole", countingSlots(20), true,
                              [] {
                                  // Twenty tables fill the array to the end, so the packed entries
                                  // equal the slots one for one, with no 0 after the last table.
                                  Entries e{};
                                  for (int i = 0; i < 20; ++i)
                                      e[static_cast<size_t>(i)] = static_cast<uint16_t>(101 + i);
                                  return e;
                              }(),
                              countingSlots(20)},
                    StoreCase{"NineteenTablesAndMarker", fullWithMarkerSlots(), true, fullWithMarker(),
                              fullWithMarkerSlots()},
                    StoreCase{"AllEmpty", Slots{}, true, Entries{}, Slots{}},
                    StoreCase{"BoundsAccepted", list<Slots>({0, 999, 1}, {{19, M}}), true,
                              list<Entries>({999, 1, M}), list<Slots>({0, 999, 1}, {{19, M}})},
                    // A refusal leaves the entries before the bad slot rewritten and the rest as they were.
                    StoreCase{"Refuses1000", list<Slots>({5, 0, 9, 1000, 7}), false,
                              untouchedFrom(list<Entries>({5, 9, 0}), 3), list<Slots>({5, 0, 9, 1000, 7})},
                    StoreCase{"Refuses4094", list<Slots>({4094}), false, untouchedFrom({}, 0),
                              list<Slots>({4094})},
                    StoreCase{"Refuses4096InSlot20", list<Slots>({1}, {{19, 4096}}), false,
                              untouchedFrom(list<Entries>({1}), 19), list<Slots>({1}, {{19, 4096}})},
                    StoreCase{"Refuses65535", list<Slots>({0, 0, 65535}), false, untouchedFrom({}, 2),
                              list<Slots>({0, 0, 65535})},
                    StoreCase{"RefusesNegative", list<Slots>({2, -1}), false,
                              untouchedFrom(list<Entries>({2}), 1), list<Slots>({2, -1})}),
    [](const testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

struct LoadCase {
    const char* name;
    Entries stored;
    bool found;
    Slots slotValues;
    Entries entriesAfter;
};

class LoadServedTablesTest : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadServedTablesTest, UnpacksAndMovesTheMarkerToSlot20) {
    const LoadCase& c = GetParam();
    // Loading also moves the marker inside the stored array, so the entries are a mutable copy and
    // are compared afterwards too.
    Entries entries = c.stored;
    Slots slotValues;
    // No case expects -7, so a slot that loading leaves unwritten fails the comparison, even where
    // the expected value is 0.
    slotValues.fill(-7);
    EXPECT_EQ(LoadServedTables(entries, slotValues), c.found);
    EXPECT_EQ(slotValues, c.slotValues) << show(slotValues);
    EXPECT_EQ(entries, c.entriesAfter) << show(entries);
}

// Loading swaps the marker with entry 20 and does not pack. For 12, 40, M the marker at index 2
// trades with the 0 at index 19. MarkerFirst therefore shows an empty slot 1 and keeps 6 in slot
// 2. Without a marker the result is false, yet the slots are still filled.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadServedTablesTest,
    testing::Values(
        LoadCase{"MarkerAfterTables", list<Entries>({12, 40, M}), true, list<Slots>({12, 40}, {{19, M}}),
                 list<Entries>({12, 40}, {{19, M}})},
        LoadCase{"NoMarker", list<Entries>({1, 2, 3}), false, list<Slots>({1, 2, 3}),
                 list<Entries>({1, 2, 3})},
        LoadCase{"Empty", Entries{}, false, Slots{}, Entries{}},
        LoadCase{"NineteenTablesThenMarker", fullWithMarker(), true, fullWithMarkerSlots(), fullWithMarker()},
        // In a full list the 20th entry moves to where the marker stood.
        LoadCase{"FullListMarkerInside", list<Entries>({1, 2, M, 4}, {{19, 20}}), true,
                 list<Slots>({1, 2, 20, 4}, {{19, M}}), list<Entries>({1, 2, 20, 4}, {{19, M}})},
        LoadCase{"MarkerFirst", list<Entries>({M, 6}), true, list<Slots>({0, 6}, {{19, M}}),
                 list<Entries>({0, 6}, {{19, M}})},
        // The second marker swaps with the one already in entry 20 and so stays visible in its slot.
        LoadCase{"TwoMarkers", list<Entries>({M, 0, M}), true, list<Slots>({0, 0, M}, {{19, M}}),
                 list<Entries>({0, 0, M}, {{19, M}})}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Stored lists that load oddly come back normalised when stored again.
TEST(ServedTablesRoundTrip, OddListsAreStoredBackNormalised) {
    // Pairs of stored list and expected list after one load and store. M, 6 loads as 0, 6 with M
    // in slot 20 and packs to 6, M. M, 0, M loads with markers in slots 3 and 20, and storing
    // drops the one in slot 3.
    const std::pair<Entries, Entries> cases[] = {
        {list<Entries>({M, 6}), list<Entries>({6, M})},
        {list<Entries>({M, 0, M}), list<Entries>({M})},
        {list<Entries>({7, 8, M}), list<Entries>({7, 8, M})},
        {fullWithMarker(), fullWithMarker()},
        {Entries{}, Entries{}},
    };
    for (const auto& [stored, expected] : cases) {
        // The same array is loaded from and stored into. Loading leaves the marker at index 19, so
        // the comparison also proves that storing clears it there once it has been packed further
        // forward.
        Entries entries = stored;
        Slots slotValues{};
        const bool found = LoadServedTables(entries, slotValues);
        ASSERT_TRUE(StoreServedTables(slotValues, entries)) << show(stored);
        EXPECT_EQ(entries, expected) << show(stored);

        // Reopening shows the same mode, and pressing "设置" again changes nothing.
        Slots reloaded{};
        EXPECT_EQ(LoadServedTables(entries, reloaded), found) << show(stored);
        EXPECT_EQ(reloaded[19] == M, found) << show(stored);
        ASSERT_TRUE(StoreServedTables(reloaded, entries));
        EXPECT_EQ(entries, expected) << show(stored);
    }
}

TEST(ServedTablesMode, ModeBoxOverwritesSlot20AndNeverRestoresIt) {
    Slots slotValues = countingSlots(20);
    // The calls build on each other: the number 120 in slot 20 is overwritten here, so the switch
    // back to mode 0 below can only leave 0.
    EXPECT_TRUE(ApplyServedMode(1, slotValues));
    EXPECT_EQ(slotValues[19], M);
    EXPECT_EQ(slotValues[18], 119) << "only slot 20 changes";
    EXPECT_FALSE(ApplyServedMode(0, slotValues));
    EXPECT_EQ(slotValues[19], 0) << "the number that stood in slot 20 is lost";
    EXPECT_TRUE(ApplyServedMode(-1, slotValues)) << "no selection counts as 全部服务";
    EXPECT_EQ(slotValues[19], M);

    Entries entries{};
    ASSERT_TRUE(StoreServedTables(slotValues, entries));
    EXPECT_EQ(entries, fullWithMarker());
}

TEST(ServedTablesColouring, RedExactlyForWhatTheStoreRefuses) {
    // The uncoloured numbers are 0 to 999 and 4095. The value read from the text decides, not its
    // spelling: "04095" counts as 4095, and leading white space does not hide 1000 or -1. Text
    // without a leading number is not coloured.
    const std::pair<const char*, bool> cases[] = {
        {"", false},      {"0", false},    {"1", false},     {"999", false},  {"1000", true},
        {"4094", true},   {"4095", false}, {"4096", true},   {"65535", true}, {"99999", true},
        {"-1", true},     {"abc", false},  {"12abc", false}, {"0999", false}, {"04095", false},
        {"\t1000", true}, {"\n -1", true},
    };
    for (const auto& [text, red] : cases)
        EXPECT_EQ(servedSlotTextOutOfRange(QString::fromLatin1(text)), red) << '"' << text << '"';
}

} // namespace
