// The tree model both buddy trees follow: a node list in index order (1-based,
// new nodes last, removal takes the children and closes the gap), a display
// hierarchy independent of it, a selection model the views share, and
// pictures by number.
#pragma once

#include "facts/namekey.h"

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QHash>
#include <QItemSelectionModel>
#include <QString>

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
    // Removes the node with its children. When the selected node leaves the
    // tree, the selection moves to its group if that remains, else none; it
    // moves before the rows go, so no view picks a neighbour instead.
    void remove(Node* node);
    // Empties the tree (one model reset); ids are never handed out again.
    void clear();
    void setLabel(Node* node, const QString& label);
    void setImages(Node* node, int image, int selectedImage);
    void setPendingPlaceholder(Node* node, bool pending);

    // --- the selection ---
    // The tree's one selection: the views show the tree through it, so what
    // the user selects there is the selection the list operations read, and
    // what they select shows at once.
    QItemSelectionModel* selectionModel() { return &selection_; }
    const QItemSelectionModel* selectionModel() const { return &selection_; }
    // The node at the selection model's current index while its row is
    // selected; nullptr otherwise (a current row the user deselected, or one
    // a view only moved its focus to, is no selection).
    Node* selectedNode() const;
    // Makes node the current and only selected row; nullptr clears both.
    void selectNode(Node* node);

    // --- view requests ---
    void requestFocus(); // emits focusRequested
    void requestLabelEdit(Node* node); // emits labelEditRequested
    void requestVisible(Node* node); // emits visibleRequested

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
    // An in-place edit never changes the label itself: it reports the typed
    // text through labelEditFinished while the node keeps its old label, and
    // the edit handler decides.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Role carrying the picture number shown (image, or selected image while
    // the node's row is selected).
    static constexpr int PictureRole = Qt::UserRole + 1;

Q_SIGNALS:
    void focusRequested();
    void labelEditRequested(const QModelIndex& index);
    void visibleRequested(const QModelIndex& index);
    // The view finished an in-place edit of node with the typed text. It is
    // emitted from inside setData, which a view may call while it still
    // holds its editor: a handler that may remove the node or wait for the
    // user should then be connected queued.
    void labelEditFinished(brindle::BuddyTree::NodeId node, const QString& text);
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
    // Last, so it goes first: it lets go of the rows before they are freed.
    QItemSelectionModel selection_ { this };
};

} // namespace brindle
