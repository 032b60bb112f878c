/*
 * Builds the parameter tree as a flat vector of nodes linked by indexes. Build first makes one
 * node per group name from every target's name, parent and description lists. A later entry that
 * names another parent moves its group. LimitDepth then flattens chains deeper than
 * kMaxGroupDepth, and each parameter becomes a leaf under its group or under a "NOT FOUND" root
 * for its group name. Last, Sort orders every sibling list with Before; groups_ and notFound_ map
 * names to node indexes and are reset with the tree by Clear, which Build calls first.
 */
#include "paramfiles/ParameterTreeBuilder.h"

#include <algorithm>
#include <cstdio>

#include "model/DriveModel.h"

namespace zeb7 {

// All four are emptied together, because the maps hold indexes into nodes_ that would point at the
// wrong nodes otherwise.
void TParameterTreeBuilder::Clear() {
  nodes_.clear();
  roots_.clear();
  groups_.clear();
  notFound_.clear();
}

int TParameterTreeBuilder::GroupNode(const std::string& name) const {
  auto it = groups_.find(name);
  return it == groups_.end() ? -1 : it->second;
}

// A negative parent links the node into roots_; the returned index stays valid until Clear, since
// nodes are only ever appended.
int TParameterTreeBuilder::Add(TTreeNode node, int parent) {
  node.Parent = parent;
  nodes_.push_back(std::move(node));
  const int id = static_cast<int>(nodes_.size()) - 1;
  (parent < 0 ? roots_ : nodes_[size_t(parent)].Children).push_back(id);
  return id;
}

// The walk up is bounded so that a list chaining thousands of groups does not
// cost a walk down the whole chain per group. Refusing a move never makes a
// loop, and a parent that deep is cut by LimitDepth anyway.
bool TParameterTreeBuilder::MayLoop(int node, int parent) const {
  // Walks up from the proposed parent: meeting node means node is already an ancestor of parent,
  // so hanging it there would close a cycle. With kMaxGroupDepth 32 the walk gives up after 64
  // steps and answers true.
  int steps = 0;
  for (int n = parent; n >= 0; n = nodes_[size_t(n)].Parent)
    if (n == node || ++steps > 2 * kMaxGroupDepth) return true;
  return false;
}

// Callers pass a parent of 0 or more that MayLoop accepted; the node is unlinked from its old
// sibling list first, so it is in exactly one list afterwards.
void TParameterTreeBuilder::Move(int node, int parent) {
  TTreeNode& n = nodes_[size_t(node)];
  auto& from = n.Parent < 0 ? roots_ : nodes_[size_t(n.Parent)].Children;
  from.erase(std::remove(from.begin(), from.end(), node), from.end());
  n.Parent = parent;
  nodes_[size_t(parent)].Children.push_back(node);
}

void TParameterTreeBuilder::Build(TDriveModel& model) {
  Clear();
  // The model stays locked for the whole build, so the group lists and the parameter list cannot
  // change between the two passes.
  auto lock = model.Lock();
  const TStringLists& s = model.Strings;
  for (int t = 0; t < kTargetCount; ++t) {
    const TControllerStringList* names = s.GroupNameLists[t].get();
    const TControllerStringList* parents = s.GroupParentLists[t].get();
    const TControllerStringList* descrs = s.GroupDescriptionLists[t].get();
    // A target without a name list is skipped; parent and description lists shorter than the names
    // give no parent or description to the entries past their end.
    for (int k = 0; names && k < names->Count(); ++k) {
      const std::string caption = names->At(k)->sCaption;
      std::string parent = parents && k < parents->Count() ? parents->At(k)->sCaption : std::string();
      if (parent == caption) parent.clear();  // a group naming itself as its parent is cut
      // groups_ is shared by all targets, so a group name listed by two targets gets a single
      // node.
      int node = GroupNode(caption);
      if (!parent.empty()) {
        int p = GroupNode(parent);
        // A parent not seen yet becomes a root of kind tnParentOnly; if it is listed later as a
        // caption, GroupNode finds this node and reuses it, and a description turns it into
        // tnGroup.
        if (p < 0) {
          TTreeNode n;
          n.Kind = TTreeNode::tnParentOnly;
          n.Text = parent;
          p = groups_[parent] = Add(std::move(n), -1);
        }
        if (node < 0) {
          TTreeNode n;
          n.Text = caption;
          node = groups_[caption] = Add(std::move(n), p);
        } else if (nodes_[size_t(node)].Parent != p && !MayLoop(node, p)) {  // never under its own descendant
          Move(node, p);
        }
      } else if (node < 0) {
        TTreeNode n;
        n.Text = caption;
        node = groups_[caption] = Add(std::move(n), -1);
      }
      TTreeNode& n = nodes_[size_t(node)];
      // The first description found over all targets is kept; later entries for the same group do
      // not overwrite it.
      if (!n.HasDescription && descrs && k < descrs->Count()) {
        n.HasDescription = true;
        n.Description = descrs->At(k)->sCaption;
        n.Kind = TTreeNode::tnGroup;
      }
    }
  }
  // It runs before any parameter is added, so only group chains are cut and a parameter leaf hangs
  // one level below its group.
  LimitDepth();
  TParameterList& params = model.ParameterList;
  for (int i = 0; i < params.Count(); ++i) {
    TParameter* p = params.At(i);
    const std::string group = p->sGroupName();
    int g = GroupNode(group);
    // An unknown group name gets one root, "NOT FOUND: <group>", shared by all its parameters. It
    // is kept in notFound_, apart from groups_, so GroupNode never returns it.
    if (g < 0) {
      auto it = notFound_.find(group);
      if (it == notFound_.end()) {
        TTreeNode n;
        n.Kind = TTreeNode::tnNotFound;
        n.Text = "NOT FOUND: " + group;
        it = notFound_.emplace(group, Add(std::move(n), -1)).first;
      }
      g = it->second;
    }
    TTreeNode n;
    n.Kind = TTreeNode::tnParameter;
    n.Text = p->P.sCaption;
    n.Key = p->Key();
    n.UserClass = p->P.iUserClass;
    Add(std::move(n), g);
  }
  // Sorting waits until every node exists, so no node is inserted into a list already sorted.
  Sort(roots_);
}

// Without recursion: before the cut, a chain may be as long as the group lists.
void TParameterTreeBuilder::LimitDepth() {
  // Example: a chain G0..G34 with G0 a root. G32, at depth 32, hands its child G33 to G31 and G33
  // is pushed again at depth 32, which hands G34 up too. G31 ends with children G32, G33 and G34,
  // and no group at depth 32 keeps children. A node at depth 32 always has a parent, because only
  // roots have depth 0.
  std::vector<std::pair<int, int>> todo;  // node, its depth (roots 0)
  for (int r : roots_) todo.emplace_back(r, 0);
  while (!todo.empty()) {
    const auto [node, depth] = todo.back();
    todo.pop_back();
    TTreeNode& n = nodes_[size_t(node)];
    if (depth < kMaxGroupDepth) {
      for (int c : n.Children) todo.emplace_back(c, depth + 1);
      continue;
    }
    // Too deep: its children move up beside it, all at once.
    std::vector<int> moved = std::move(n.Children);
    n.Children.clear();
    std::vector<int>& up = nodes_[size_t(n.Parent)].Children;
    for (int c : moved) {
      nodes_[size_t(c)].Parent = n.Parent;
      up.push_back(c);
      todo.emplace_back(c, depth);
    }
  }
}

// Parameters and described groups form one class ordered among themselves; every other pairing
// falls back to Text.
bool TParameterTreeBuilder::Before(int ia, int ib) const {
  const TTreeNode& a = nodes_[size_t(ia)];
  const TTreeNode& b = nodes_[size_t(ib)];
  const bool pa = a.Kind == TTreeNode::tnParameter, pb = b.Kind == TTreeNode::tnParameter;
  const bool da = a.HasDescription, db = b.HasDescription;
  if ((pa || da) && (pb || db)) {
    if (pa && pb) {
      // Parameters sort by user class first, then by caption: a class 0 parameter comes before any
      // class 1 parameter.
      if (a.UserClass != b.UserClass) return a.UserClass < b.UserClass;
      return a.Text < b.Text;
    }
    if (da && db) return a.Description < b.Description;
    return da;  // a description sorts before a parameter
  }
  // Undescribed groups, parent-only and "NOT FOUND" nodes, and any pair with one of them, compare
  // by Text.
  return a.Text < b.Text;
}

// The sort is stable, so equal nodes keep the order in which Build added them. The recursion is
// only as deep as the tree, which LimitDepth has cut.
void TParameterTreeBuilder::Sort(std::vector<int>& level) {
  std::stable_sort(level.begin(), level.end(), [this](int a, int b) { return Before(a, b); });
  for (int n : level) Sort(nodes_[size_t(n)].Children);
}

// An unknown key gives "". The prefix counts the display windows showing the parameter: "X : " for
// one, "3x : " for three, none for zero.
std::string TParameterTreeBuilder::Hint(TDriveModel& model, int32_t key) {
  auto lock = model.Lock();
  TParameter* p = model.ParameterList.Find(key);
  if (!p) return {};
  std::string h;
  const size_t wins = p->MyDisplayWins.size();
  if (wins == 1) h += "X : ";
  else if (wins > 1) h += std::to_string(wins) + "x : ";
  // A value still taken from the cache is shown as not read rather than as its stale number.
  h += "Value = " + (p->fFromCache ? std::string("(not read yet)") : std::to_string(p->i64Value)) + "\r\n";
  static const char* classes[] = {"User", "Advanced", "Debug"};
  h += "User Class = ";
  // A user class outside 0..2 leaves the field empty after "User Class = ".
  if (p->P.iUserClass >= 0 && p->P.iUserClass <= 2) h += classes[p->P.iUserClass];
  h += "\r\nFW Name = " + p->P.sFirmwareName;
  h += "\r\nControl = " + p->P.sControl;
  h += "\r\nProperties = " + p->P.sControlProperties;
  char sum[8];
  // Zero-padded to at least four digits: a checksum of 0x3A prints as "003A".
  std::snprintf(sum, sizeof sum, "%04X", unsigned(p->P.wChecksum));
  h += "\r\nChecksum = " + std::string(sum);
  // Every "|" in the whole hint is replaced, including those inside the firmware name and the
  // control texts.
  std::replace(h.begin(), h.end(), '|', ':');
  return h;
}

}  // namespace zeb7
