// The tree model both buddy trees follow: a node list in index order (1-based,
// new nodes last, removal takes the children and closes the gap), a display
// hierarchy independent of it, pictures by number, and the label typed in
// place handed to whoever commits it.
#pragma once

#include "facts/namekey.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractItemModel>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QString>

class QItemSelectionModel;

namespace brindle {

// The pictures of the image list the program names, by what they show (the
// window maps each number to an icon; the list holds PictureCount); 0 is no
// picture.
enum Picture : int {
    NoPicture = 0,
    PictureCollapsed = 1,
    PictureExpanded = 2,
    PictureAway = 4,
    PictureIdle = 5,
};
inline constexpr int PictureCount = 6;
// The number of the picture with this key ("Collapsed", "Expanded", "Away"),
// or NoPicture for any other key.
int PictureByKey(const QString& key);

class BuddyTree : public QAbstractItemModel {
    Q_OBJECT
public:
    // Counts and indexes are 16-bit signed: a tree holds at most this many.
    static constexpr int MaxNodes = 32767;
    using NodeId = quint64;
    // A node without a parent is a group, one with a parent a buddy; a node
    // keeps its kind for life. A buddy may carry a group's name, so every
    // lookup by name says which of the two it looks for.
    enum class Kind { Group, Buddy };

    class Node {
    public:
        NodeId id() const { return id_; }
        const QString& label() const { return label_; }
        // The label's key, made when the label was set.
        const NameKey& key() const { return key_; }
        Node* parent() const { return parent_; }
        bool isGroup() const { return parent_ == nullptr; }
        Kind kind() const { return parent_ ? Kind::Buddy : Kind::Group; }
        const std::vector<Node*>& children() const { return children_; }
        int image() const { return image_; }
        int selectedImage() const { return selectedImage_; }
        // Placed by "+ Group"/"+ Buddy" and its label edit not finished yet.
        bool isPendingPlaceholder() const { return pending_; }

    private:
        friend class BuddyTree;
        NodeId id_ = 0;
        quint64 seq_ = 0; // grows with every add: index order is seq order
        QString label_;
        NameKey key_;
        Node* parent_ = nullptr;
        std::vector<Node*> children_; // display order
        int image_ = NoPicture;
        int selectedImage_ = NoPicture;
        bool pending_ = false;
    };

    enum class Relation { Next, Previous, Child };

    explicit BuddyTree(QObject* parent = nullptr);
    ~BuddyTree() override;

    // --- node list, index order ---
    int count() const;
    Node* nodeAt(int index) const; // 1-based; nullptr out of range
    int indexOf(const Node* node) const; // 1-based; 0 when not in the tree
    Node* byId(NodeId id) const; // nullptr once the node has left the tree
    bool contains(const Node* node) const;

    // First node of that kind in index order whose label has that key. Not
    // a scan.
    Node* findFirst(const NameKey& key, Kind kind) const;
    // Every node of that kind whose label has that key, in index order.
    std::vector<Node*> findAllNormalized(const NameKey& key, Kind kind) const;
    // Every node of that kind whose label equals label exactly, in index
    // order.
    std::vector<Node*> findByLabel(const QString& label, Kind kind) const;
    // The same over both kinds, for checks that look at the whole tree.
    Node* findFirst(const NameKey& key) const;
    std::vector<Node*> findAllNormalized(const NameKey& key) const;
    std::vector<Node*> findByLabel(const QString& label) const;
    // Top-level nodes (groups) in display order.
    const std::vector<Node*>& topLevel() const { return top_; }
    // The node's own children in index order (display order may differ).
    std::vector<Node*> childrenInIndexOrder(const Node* node) const;
    // --- changes; each emits the model's signals ---
    // Adds a top-level node at the end of the display. nullptr when full.
    Node* addTopLevel(const QString& label, int image, int selectedImage);
    // Adds relative to another node: as its next or previous sibling or as
    // its last child. A null relative adds a top-level node at the end.
    // nullptr when full or when relative is not in the tree.
    Node* add(
        Node* relative, Relation relation, const QString& label, int image, int selectedImage);
    // The same for a label whose key the caller made where the name came in
    // (key is NameKey::of(label)).
    Node* add(Node* relative, Relation relation, const QString& label, const NameKey& key,
        int image, int selectedImage);
    // Removes the node with its children (the selection beside the tree
    // hears of it before the rows go).
    void remove(Node* node);
    // Empties the tree (one model reset); ids are never handed out again.
    void clear();
    void setLabel(Node* node, const QString& label);
    void setImages(Node* node, int image, int selectedImage);
    void setPendingPlaceholder(Node* node, bool pending);

    // The rows this selection model selects show their selected picture
    // (none: no row does); they are drawn again as it changes. Set by the
    // selection kept beside the tree.
    void showSelection(const QItemSelectionModel* selection);

    // Whether the view may open labels for editing.
    void setEditable(bool editable) { editable_ = editable; }
    // Maps a picture number to what the view shows (an icon); set by the window.
    void setPictureProvider(std::function<QVariant(int picture)> provider);
    // What a node looks like beyond its label and picture, asked for the
    // roles Qt::ForegroundRole, Qt::ToolTipRole and Qt::DecorationRole (with
    // the number of the picture it shows); an invalid value leaves the role
    // as the model has it. Set by the window, which knows what the looks
    // stand for.
    using LookProvider = std::function<QVariant(const Node& node, int role, int picture)>;
    void setLookProvider(LookProvider provider);
    // What the looks stand for changed: every row is shown again.
    void refreshLooks();

    // --- QAbstractItemModel ---
    QModelIndex modelIndex(const Node* node) const;
    Node* nodeFromIndex(const QModelIndex& index) const;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Commits a label typed in place for node: the edit is carried out (or
    // not), and what comes back is the reason it was refused, none when it
    // was taken. Called while the node still carries its old label; it may
    // remove the node.
    using LabelCommitter = std::function<std::optional<QString>(NodeId node, const QString& text)>;
    void setLabelCommitter(LabelCommitter commit);
    // An in-place edit goes to the label committer, which decides: a refused
    // label returns false once labelEditRefused has told the reason; without
    // a committer every edit is refused, without a word.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Role carrying the picture number shown (image, or selected image while
    // the node's row is selected).
    static constexpr int PictureRole = Qt::UserRole + 1;

Q_SIGNALS:
    // The label committer refused the text typed for node, for reason (the
    // words the user is to be told). Emitted from inside setData, once the
    // edit has been carried out; the caller may wait for the user here.
    void labelEditRefused(brindle::BuddyTree::NodeId node, const QString& reason);
    // A tree reached MaxNodes and refused a node.
    void full();

private:
    // Tells the views that roles of every row changed, level by level.
    void announceAll(const QList<int>& roles);

    struct Impl;
    std::unique_ptr<Impl> d;
    std::vector<Node*> top_;
    bool editable_ = false;
    std::function<QVariant(int)> pictures_;
    LookProvider looks_;
    LabelCommitter commit_;
    QPointer<const QItemSelectionModel> shownSelection_;
    QMetaObject::Connection shownSelectionChanges_;
};

} // namespace brindle
