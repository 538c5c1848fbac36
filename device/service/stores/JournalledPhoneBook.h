#pragma once

// The phone book as the console changes it: every change goes to the book and into the journal
// as one transaction, so that no stored change is ever without its entry.

#include "device/service/stores/Journal.h"
#include "device/service/stores/JournalText.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qelvo::svc {

class PhoneBookDb;

class JournalledPhoneBook {
public:
    /** localTime gives the entries' time stamp; toUtf8 shows the names. */
    JournalledPhoneBook(PhoneBookDb& book, Journal& journal, ToUtf8 toUtf8,
                        std::function<std::string()> localTime);

    /**
     * The calls from here to endAction make one entry of action; a call outside makes an entry of
     * its own. An action that is begun while another is open ends that one first. 0 when taken.
     */
    int beginAction(int action);
    /** Ends the bracketed action; 1 when none was open. */
    int endAction();

    // The book's calls, each returning the book's result. An action's entry is written inside its
    // outermost group, just before the group is stored, and shares the group's fate.
    int beginUpdate();
    int endUpdate();
    int insert(int id, const char* name);
    int remove(int id);
    int removeAll();

private:
    struct Action {
        explicit Action(int action) : kind(action) {}
        int kind = 0;
        bool failed = false;    // a group of it was not stored
        bool refused = false;   // its last try to open a group was refused (busy): nothing stored since
        std::int64_t entry = 0; // its entry, once a stored group has written it
        std::vector<int> order; // IDs in the order first touched
        std::map<int, BookChange> changes;
    };

    /** Runs change inside a group of the book, opening one of its own when none is open. */
    int change(int defaultAction, const std::function<int()>& call);
    void touch(int id, const BookChange::Side& before);
    void settle(int id);
    std::vector<BookChange> orderedChanges() const;
    std::string changesText() const;
    int deviceId() const; // the entry's ID when the action touched one entry
    /** Writes the open action's entry into the open group (the group decides its fate). */
    void writeEntry();
    void finishAction();
    JournalEntry entry(const std::string& outcome) const;

    PhoneBookDb& book_;
    Journal& journal_;
    ToUtf8 toUtf8_;
    std::function<std::string()> localTime_;

    std::mutex mutex_;
    int depth_ = 0;            // groups open through this book
    bool groupFailed_ = false; // a call of the open group failed: it will not be stored
    std::optional<Action> action_;
};

} // namespace qelvo::svc
