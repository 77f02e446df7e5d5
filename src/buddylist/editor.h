// Editing the buddy list: adding a group or a buddy, deleting the selection,
// the finished label edit. The editor changes the trees and says what each
// edit means for the server and the view; it sends nothing itself.
#pragma once

#include "buddylist/buddylists.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

namespace brindle {

// Whether every character is A-Z, a-z, 0-9 or a space.
bool IsValidName(const QString& label);

// Why text cannot label a node of that kind in tree: it is empty (blanks
// aside), holds other characters than letters, digits and spaces, or names
// a node of that kind the tree holds already (a buddy may carry a group's
// name). None when it can. The words are those the user is told. key is
// NameKey::of(text), made where the text was typed.
std::optional<QString> LabelRefusal(
    const BuddyTree& tree, BuddyTree::Kind kind, const QString& text, const NameKey& key);

// What an edit of the user's came to for the front end: done, or rejected
// with the reason the user is to be told (the front end shows it as an
// error and waits for the user to take note); and the node whose label the
// view is to open, when the edit placed or found one for the user to name.
class EditResult {
public:
    enum class Outcome { Done, Rejected };

    static EditResult done() { return EditResult(Outcome::Done, {}, 0); }
    static EditResult rejected(const QString& reason)
    {
        return EditResult(Outcome::Rejected, reason, 0);
    }
    // Done, and the view opens node's label (focused, scrolled to).
    static EditResult opensLabel(BuddyTree::NodeId node)
    {
        return EditResult(Outcome::Done, {}, node);
    }

    Outcome outcome() const { return outcome_; }
    bool isRejected() const { return outcome_ == Outcome::Rejected; }
    // Empty when done.
    const QString& reason() const { return reason_; }
    // 0 when no label is to be opened.
    BuddyTree::NodeId labelToOpen() const { return labelToOpen_; }
    bool operator==(const EditResult&) const = default;

private:
    EditResult(Outcome outcome, const QString& reason, BuddyTree::NodeId labelToOpen)
        : outcome_(outcome)
        , reason_(reason)
        , labelToOpen_(labelToOpen)
    {
    }

    Outcome outcome_;
    QString reason_;
    BuddyTree::NodeId labelToOpen_;
};

// What an edit means beyond the trees, which the editor has changed
// already: the commands the server is to get now (in order), whether and
// when the list is stored, a step still to come on a later turn of the
// event loop, and what the front end hears. Whoever runs the editor sends
// and schedules it: the commands first, then the store, then the step.
class ListEdit {
public:
    enum class Store {
        Not,
        // A moment later: the upload timer is (re)started.
        Soon,
        // Now, once the commands are out; a timer already running goes on.
        Now,
    };
    using Step = std::function<ListEdit()>;

    ListEdit() = default;
    explicit ListEdit(EditResult result)
        : result_(std::move(result))
    {
    }

    ListEdit& send(const QByteArray& command)
    {
        commands_.append(command);
        return *this;
    }
    ListEdit& store(Store when)
    {
        store_ = when;
        return *this;
    }
    // The step runs after the events pending when this edit was carried
    // out (the server's frames among them), and means an edit of its own.
    ListEdit& later(Step step)
    {
        later_ = std::move(step);
        return *this;
    }

    const QList<QByteArray>& commands() const { return commands_; }
    Store store() const { return store_; }
    const Step& later() const { return later_; }
    const EditResult& result() const { return result_; }

private:
    QList<QByteArray> commands_;
    Store store_ = Store::Not;
    Step later_;
    EditResult result_ = EditResult::done();
};

// The last deletion, as the user is told of it and may take it back: a
// group (with how many buddies went with it) or a buddy.
struct Deletion {
    BuddyTree::Kind kind = BuddyTree::Kind::Buddy;
    QString label;
    int buddies = 0;
    bool operator==(const Deletion&) const = default;
};

class BuddyListEditor {
public:
    // The lists must outlive the editor.
    explicit BuddyListEditor(BuddyLists& lists);

    // "+ Group": places a group placeholder, selected, whose label opens.
    ListEdit addGroup();
    // "+ Buddy": places a buddy placeholder, selected, whose label opens;
    // rejected when the list has no group to put it in.
    ListEdit addBuddy();
    // " delete": removes the selected buddy, or the selected group with its
    // buddies, and stores the list at once. A group goes one buddy per
    // turn of the event loop (a step each), and the list is stored after
    // its last one.
    ListEdit deleteSelected();
    // The view finished an in-place edit of node with the typed text: the
    // one place a label is committed. Rejected by LabelRefusal: the node
    // keeps its label then, and a placeholder leaves the list. Either way
    // the list is stored soon.
    ListEdit labelEditFinished(BuddyTree::NodeId node, const QString& newLabel);

    // The deletion the next undo takes back: the last one, until the next
    // edit (an add, a label edit, another deletion). None when there is none.
    std::optional<Deletion> undoable() const;
    // Puts the last deletion back where it was (after the sibling it
    // followed, else before the one it preceded, else at the end of its
    // group or of the list), tells the server of every buddy again and
    // stores the list at once. Nothing while a group deletion is still under
    // way, or when the group a buddy was in has left the list.
    ListEdit undoDeletion();

private:
    // What the last deletion took out, to put it back.
    struct Removed {
        QString label;
        int image = NoPicture;
        int selectedImage = NoPicture;
    };
    struct Undo {
        Removed node;
        std::vector<Removed> buddies; // a group's, in display order
        BuddyTree::NodeId parent = 0; // a buddy's group
        BuddyTree::NodeId previous = 0; // the sibling before, 0 for none
        BuddyTree::NodeId next = 0; // the sibling after, 0 for none
    };
    // Keeps what deleting node takes out, for the undo.
    void remember(const BuddyTree::Node& node);

    // A node of the placeholder's name already there is selected and its
    // label opened, rather than a second one placed; none when there is none.
    std::optional<ListEdit> reopen(const NameKey& placeholder, BuddyTree::Kind kind);
    // The placeholder just placed (or none, when the tree was full) waits
    // for its label.
    ListEdit opened(BuddyTree::Node* placeholder);
    // Removes the group's next buddy (at most stepsLeft more), or the group
    // when none is left.
    ListEdit deleteGroup(BuddyTree::NodeId groupId, int stepsLeft);
    // Whether a group deletion has sent this buddy's remove command and waits
    // for pending events before taking it out of the tree.
    bool removing(BuddyTree::NodeId id) const;

    BuddyLists& lists_;
    std::vector<BuddyTree::NodeId> removing_;
    std::optional<Undo> undo_;
};

} // namespace brindle
