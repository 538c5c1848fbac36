#include "device/service/stores/JournalledPhoneBook.h"

#include "device/api/KvService.h"
#include "device/service/stores/PhoneBookDb.h"

#include <utility>

namespace qelvo::svc {

namespace {

BookChange::Side sideOf(const StoredName& stored) {
    return {stored.read, stored.name};
}

} // namespace

JournalledPhoneBook::JournalledPhoneBook(PhoneBookDb& book, Journal& journal, ToUtf8 toUtf8,
                                         std::function<std::string()> localTime)
    : book_(book), journal_(journal), toUtf8_(std::move(toUtf8)), localTime_(std::move(localTime)) {}

int JournalledPhoneBook::beginAction(int action) {
    std::lock_guard lock(mutex_);
    if (action_)
        finishAction();
    action_ = Action{action};
    return 0;
}

int JournalledPhoneBook::endAction() {
    std::lock_guard lock(mutex_);
    if (!action_)
        return 1;
    finishAction();
    return 0;
}

int JournalledPhoneBook::beginUpdate() {
    std::lock_guard lock(mutex_);
    // A busy begin opened nothing: the caller tries again, and only a group that is stored or
    // lost decides the action's outcome.
    const int rc = book_.beginUpdate();
    if (rc == 0 && depth_++ == 0)
        groupFailed_ = false;
    if (rc != 0 && depth_ == 0 && action_)
        action_->refused = true;
    return rc;
}

int JournalledPhoneBook::endUpdate() {
    std::lock_guard lock(mutex_);
    if (depth_ == 0)
        return book_.endUpdate();
    if (depth_ == 1 && action_ && !groupFailed_)
        writeEntry();
    const int rc = book_.endUpdate();
    if (--depth_ == 0 && action_) {
        if (rc != 0) {
            // The group's entry went with the group.
            action_->failed = true;
            action_->entry = 0;
        } else {
            action_->refused = false; // a try after a busy one was stored
        }
    }
    return rc;
}

void JournalledPhoneBook::touch(int id, const BookChange::Side& before) {
    Action& action = *action_;
    if (action.changes.find(id) == action.changes.end()) {
        action.order.push_back(id);
        action.changes[id] = BookChange{id, before, before};
    }
}

void JournalledPhoneBook::settle(int id) {
    action_->changes[id].after = sideOf(book_.nameOf(id));
}

int JournalledPhoneBook::change(int defaultAction, const std::function<int()>& call) {
    const bool alone = !action_;
    if (alone)
        action_ = Action{defaultAction};
    // A change outside any group gets a group of its own, so that its entry is stored with it.
    const bool ownGroup = depth_ == 0;
    int rc = ownGroup ? book_.beginUpdate() : 0;
    if (rc != 0) {
        action_->failed = true; // refused before anything was changed
    } else {
        if (ownGroup) {
            depth_ = 1;
            groupFailed_ = false;
        }
        rc = call();
        groupFailed_ |= rc != 0;
        if (ownGroup) {
            if (!groupFailed_)
                writeEntry();
            const int end = book_.endUpdate();
            depth_ = 0;
            if (end != 0) {
                action_->failed = true;
                action_->entry = 0;
                rc = rc != 0 ? rc : end;
            }
        }
    }
    if (alone)
        finishAction();
    return rc;
}

int JournalledPhoneBook::insert(int id, const char* name) {
    std::lock_guard lock(mutex_);
    const StoredName before = book_.nameOf(id);
    return change(before.name ? KV_JOURNAL_PHONEBOOK_EDIT : KV_JOURNAL_PHONEBOOK_ADD, [&] {
        touch(id, sideOf(before));
        const int rc = book_.insert(id, name);
        settle(id);
        return rc;
    });
}

int JournalledPhoneBook::remove(int id) {
    std::lock_guard lock(mutex_);
    return change(KV_JOURNAL_PHONEBOOK_DELETE, [&] {
        touch(id, sideOf(book_.nameOf(id)));
        const int rc = book_.remove(id);
        settle(id);
        return rc;
    });
}

int JournalledPhoneBook::removeAll() {
    std::lock_guard lock(mutex_);
    return change(KV_JOURNAL_PHONEBOOK_DELETE_ALL, [&] {
        const auto entries = book_.entries();
        if (entries)
            for (const auto& [id, name] : *entries)
                touch(id, BookChange::Side{true, name});
        const int rc = book_.removeAll();
        if (entries)
            for (const auto& [id, name] : *entries)
                settle(id);
        return rc;
    });
}

std::string JournalledPhoneBook::changesText() const {
    return describeBookChanges(orderedChanges(), toUtf8_);
}

int JournalledPhoneBook::deviceId() const {
    return action_->order.size() == 1 ? action_->order.front() : 0;
}

JournalEntry JournalledPhoneBook::entry(const std::string& outcome) const {
    return {0, localTime_(), action_->kind, {}, deviceId(), changesText(), outcome, {}};
}

std::vector<BookChange> JournalledPhoneBook::orderedChanges() const {
    std::vector<BookChange> changes;
    changes.reserve(action_->order.size());
    for (const int id : action_->order)
        changes.push_back(action_->changes.at(id));
    return changes;
}

// Inside the group: the exact bytes that undo needs are stored with the change, or not at all.
void JournalledPhoneBook::writeEntry() {
    const UndoData undo{UndoForm::PhoneBook, encodeBookChanges(orderedChanges()), {}, {}};
    if (action_->entry != 0) {
        journal_.rewrite(action_->entry, deviceId(), changesText(), kSaved);
        journal_.setUndo(action_->entry, undo);
    } else {
        action_->entry = journal_.add(entry(kSaved), &undo);
    }
}

void JournalledPhoneBook::finishAction() {
    Action& action = *action_;
    if (action.failed || action.refused) {
        // What was not stored is recorded on its own; a group of it that was stored keeps its entry.
        if (action.entry != 0)
            journal_.rewrite(action.entry, deviceId(), changesText(), kSaveFailed);
        else
            journal_.add(entry(kSaveFailed));
    } else if (action.entry == 0) {
        journal_.add(entry(kSaved)); // an action without a single change
    }
    action_.reset();
}

} // namespace qelvo::svc
