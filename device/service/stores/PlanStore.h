#pragma once

// Shift plans of the handsets' served tables ("午市", "晚市"), kept by name in the phone-book
// database beside the roster, so that the venue's layouts outlive the console.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace qelvo::svc {

class PhoneBookDb;

/** A plan's name is UTF-8 text of 1 to this many bytes, with no control characters. */
inline constexpr std::size_t kPlanNameMaxBytes = 64;
/** More handsets than a venue can hold (IDs 1000..3000), so a plan is never cut short. */
inline constexpr std::size_t kPlanMaxHandsets = 4096;
inline constexpr std::size_t kPlanListEntries = 20;

struct PlanHandsetRow {
    std::string serial; ///< the handset's serial, device bytes
    int deviceId = 0;
    std::array<std::uint16_t, kPlanListEntries> priority{};  ///< packed, as the record holds them
    std::array<std::uint16_t, kPlanListEntries> secondary{}; ///< packed, as the record holds them
};

struct PlanSummary {
    std::string name;
    std::int64_t saved = 0; ///< seconds since the epoch
    int handsets = 0;
};

class PlanStore {
public:
    enum Result { Done = 0, Failed = 1, Busy = 2, NotFound = 5, BadName = 6 };

    /** Shares db's connection, as the roster does. */
    explicit PlanStore(PhoneBookDb& db);

    /** Whether name can name a plan: valid UTF-8, 1..kPlanNameMaxBytes bytes, no control character. */
    static bool validName(const std::string& name);

    /** Stores the plan under name in one transaction, replacing a plan of that name. */
    Result save(const std::string& name, const std::vector<PlanHandsetRow>& handsets, std::int64_t savedAt);
    /** The plans, by name. */
    Result list(std::vector<PlanSummary>& plans);
    /** The handsets of the plan, by serial; NotFound when there is no plan of that name. */
    Result load(const std::string& name, std::vector<PlanHandsetRow>& handsets);
    /** Removes the plan; NotFound when there was none. */
    Result remove(const std::string& name);
    /** The database's reason for the last failure; empty after a success. */
    std::string lastError() const;

private:
    Result run(const char* what, const std::function<Result(sqlite3*)>& work);

    PhoneBookDb& db_;
    mutable std::mutex errorMutex_;
    std::string lastError_;
};

} // namespace qelvo::svc
