// Class resolution on the node tree: each element node's compiled classes,
// matched against its state, its place among its siblings, its groups and
// containers, the viewport and the environment, become its computed style,
// its layout style and its paint, together with its inline style.
//
// A restyle takes one of two paths. Nodes whose style depends only on their
// classes and a few environment values (list rows, repeated buttons) take
// the shared path: the result is looked up in a core-wide cache keyed by
// the classes' identity and the inputs they depend on, so that every node
// with the same classes in the same situation holds one record and costs
// one rule evaluation. Every other node takes the per-node path and gets a
// style of its own. Installing a result compares it part by part with what
// the node holds and marks only the work that changed: layout, paint,
// transform, text blocks, children.
//
// Everything runs on the engine thread; nodes are addressed by element key,
// and a key that names no live element stops the thread ("invalid key").
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/tree/dirty_bits.h"
#include "qel_core/layout/layout_style.h"
#include "qel_core/records/node_id.h"
#include "qel_core/tree/classes/node_style.h"
#include "qel_core/style/computed_style.h"
#include "qel_core/style/style_value.h"
#include "qel_core/style/utility/compiler.h"
#include "qel_core/style/utility/matching.h"

namespace qel_core::tree {
class ElementTree;
struct ElementNode;
}  // namespace qel_core::tree

namespace qel_core::tree::classes {

inline constexpr std::string_view kLogTarget = "qel_core::tree::classes";

// The no-ch width, and what a width that cannot be measured counts as.
inline constexpr float kDefaultChWidth = 8.0f;
// The width itself when positive, else the default.
float usable_width(float measured);
// The `ch` loop stops after this many passes, keeping the last.
inline constexpr int kMaxChPasses = 4;

// Paths that rule out sharing: group, `ch`, data-attribute and container
// dependence.
inline constexpr std::uint16_t kPerNodeDependence = 0x4C20;

// The environment bytes that a change touches, as dependence bits.
inline constexpr std::uint16_t kEnvDark = 0x0001;
inline constexpr std::uint16_t kEnvMotion = 0x0080;
inline constexpr std::uint16_t kEnvPointerOrTerminal = 0x1000;
inline constexpr std::uint16_t kEnvPlatform = 0x2000;

// The platform byte of this runner: no platform variant (0 iOS, 1 Android,
// 2 web) matches it.
inline constexpr std::uint8_t kRunnerPlatform = 3;

// One resolved style in shared form: the computed style, its interned layout
// style and the side results, as every node with the same classes in the
// same situation holds them.
struct SharedResolvedStyle : qel_util::RcCounted {
  CompiledClassesRef classes;
  std::shared_ptr<const style::ComputedStyle> style;
  layout::SharedLayoutStyle layout;
  // None when the extras are the default.
  std::shared_ptr<const StyleExtras> extras;
  std::uint8_t direction = kLeftToRight;
};
using SharedResolvedRef = qel_util::Rc<SharedResolvedStyle>;

// The core-wide cache of shared results: at most kLimit entries, emptied
// when a new key would pass that.
class SharedStyleCache {
 public:
  static constexpr std::size_t kLimit = 4096;

  SharedResolvedRef find(const style::utility::ResolvedStyleKey& key) const;
  // Empties the cache first when it is full; answers the record an equal
  // key held before.
  SharedResolvedRef insert(const style::utility::ResolvedStyleKey& key, SharedResolvedRef record);
  void clear() { entries_.clear(); }
  // Drops the results of classes whose dependence flags meet the mask.
  void erase_dependent(std::uint16_t mask);
  std::size_t size() const { return entries_.size(); }

  // Lookups and evaluations, for the benchmarks and tests.
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;

 private:
  std::unordered_map<style::utility::ResolvedStyleKey, SharedResolvedRef, style::utility::ResolvedStyleKeyHash>
      entries_;
};

// A mask that every compiled record meets.
inline constexpr std::uint16_t kAllDependence = 0xFFFF;

// The JSON nesting that a theme object may use.
inline constexpr std::size_t kThemeMaxDepth = 128;
inline constexpr std::string_view kThemeWarningPrefix = "tailwind theme: ";

// The theme that a theme object gives: the default theme with the object's
// sections laid over it; each refused entry, section or key appends one
// warning (without the prefix and the ", ignored" ending).
style::utility::UtilityTheme theme_from_object(const qel_util::json::JsonValue& object,
                                               std::vector<std::string>& warnings);

// The merged class records of nodes with state styles: (own classes,
// state-style classes) -> one record holding both, built once per pair. An
// entry holds its two inputs, so their addresses stay unique while it lives.
// At most kLimit entries; emptied when a new pair would pass that.
class MergedClassCache {
 public:
  static constexpr std::size_t kLimit = 4096;

  // Either one alone when the other is none.
  CompiledClassesRef merge(const CompiledClassesRef& own, const CompiledClassesRef& state);
  void clear() { entries_.clear(); }
  // Drops the entries whose inputs or result depend on the mask.
  void erase_dependent(std::uint16_t mask);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Key {
    const CompiledClasses* own = nullptr;
    const CompiledClasses* state = nullptr;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<const void*>{}(k.own) * 31u ^ std::hash<const void*>{}(k.state);
    }
  };
  struct Entry {
    CompiledClassesRef own, state, merged;
  };
  std::unordered_map<Key, Entry, KeyHash> entries_;
};

// The record made of a node's set state-style slots, none when none is set:
// one important rule per slot, requiring the slot's state (and, but for
// `disabledStyle`, an enabled node), ranked like the matching variant.
CompiledClassesRef state_style_classes(const std::array<SharedEntries, kStateStyleSlots>& slots);

// (parent key) -> what the last count of its children found, so that
// appending children recounts only the new tail.
struct ChildPositionEntry {
  std::uint64_t counted = 0;
  std::uint64_t seen = 0;
  std::uint32_t last_counted = 0xFFFFFFFFu;
};

// The zero-digit width of a node's font, given the parent whose text style
// it inherits and the node's own resolved style; nothing when no text
// engine is installed.
using ZeroWidthMeasure =
    std::function<float(const tree::ElementTree& tree, std::uint32_t parent, const style::ComputedStyle& own)>;

// What env() values resolve to, and the registry of the elements whose
// styles use them (the frame's key phase, which resolves them again when a
// window's insets change and restyles the users whose values moved).
// Units: 0 to 3 the safe-area top, right, bottom and left, 4 the keyboard
// inset height; 255 none.
// The four safe-area insets (top, right, bottom, left) once resolved for an
// element: the caller keeps one for all the element's env() values, so the
// walk up its ancestors runs once.
struct EnvInsetCache {
  bool present = false;
  std::array<float, 4> insets{0, 0, 0, 0};
};
class EnvInsetHost {
 public:
  virtual ~EnvInsetHost() = default;
  virtual float inset(records::NodeId id, std::uint8_t unit, EnvInsetCache& cache) const = 0;
  // The element's units, padding top, right, bottom, left then margin top,
  // right, bottom, left, and the values they resolved to.
  virtual void note_user(records::NodeId id, const std::array<std::uint8_t, 8>& units,
                         const std::array<float, 8>& values) = 0;
  virtual void drop_user(records::NodeId id) = 0;
};

// An element whose classes declare it a size container (`@container`),
// with what the watch step's settle knows of its content width.
struct ContainerRecord {
  // The widths met during the current watch step.
  std::vector<float> seen;
  // Set when the width came back to one already seen this watch step: the
  // descendants keep the classes of their last resolution.
  bool settled = false;
  float settled_width = 0.0f;
  std::uint32_t key = 0;
  // A record whose element no longer carries this id is stale.
  records::NodeId id = 0;
  // The width for which the descendants' classes were last resolved; NaN
  // before the first.
  float last_width = std::numeric_limits<float>::quiet_NaN();
};

// A node held pressed by the pointer.
struct PressedEntry {
  std::uint32_t key = 0;
  records::NodeId id = 0;
};

// The focused node as interaction state keeps it, and what the focus
// handling reads of its changes.
struct FocusRecord {
  bool focused_not_root = false;
  std::uint32_t key = 0xFFFFFFFFu;
  records::NodeId id = 0;
  bool focus_changed = false;
  bool blurred = false;
};

// One entry of the focused-node list: a node whose interaction flags (the
// flags a component sets on the elements it builds) hold focus (0x4).
struct FocusedEntry {
  std::uint32_t key = 0;
  records::NodeId id = 0;
  friend bool operator==(const FocusedEntry&, const FocusedEntry&) = default;
};

// Class resolution's share of the core state.
struct ClassContext {
  // Out of line, like the element tree's that holds it: the caches below
  // make these large.
  ClassContext();
  ClassContext(ClassContext&&) noexcept;
  ClassContext& operator=(ClassContext&&) noexcept;
  ~ClassContext();

  style::utility::ClassCompiler compiler;
  SharedStyleCache shared_styles;
  MergedClassCache merged_classes;
  // The compiled rules of the element styles that components give nodes.
  element::ElementStyleCache element_styles;
  style::utility::Environment environment;
  float viewport_width = 800.0f;
  float viewport_height = 600.0f;
  // The focus-visible switch: focus counts as focus-visible while it is on.
  // The focus setter sets it from the input modality whenever an element
  // gains focus, so a click after keyboard navigation shows no ring.
  bool focus_visible = false;
  // Whether overlays anchored along the focus open on it: set with
  // `focus_visible` from the same modality, so Tab onto an anchor opens
  // its overlays and a click onto it does not.
  bool focus_opens_overlays = false;
  // The last input modality report: 1 pointer, 0 keyboard (also before
  // any report, so a focus that no pointer caused shows as visible).
  std::uint8_t modality_byte = 0;
  // Whether the class props log their unknown tokens.
  bool warn_unknown = true;
  // The family (index in the family table) text is set in when nothing
  // above it chooses one: the theme's `font-sans`; none: the text engine's
  // default.
  std::optional<std::uint32_t> default_font_family;
  // Nodes whose classes use the `ch` unit, and the list the frame update
  // measures again.
  std::int64_t ch_marked = 0;
  std::vector<std::pair<std::uint32_t, records::NodeId>> ch_nodes;
  // Counts the installs that changed a text style: a `ch` node restyled
  // since the last check skips it while the count stands. Compared for
  // equality only, so a 32-bit count that wraps serves (the nodes keep it
  // in four bytes).
  std::uint32_t text_epoch = 0;
  ZeroWidthMeasure measure_zero;
  // None: env() insets resolve to 0 and nobody is told of their users.
  std::unique_ptr<EnvInsetHost> env_insets;
  std::unordered_map<std::uint32_t, ChildPositionEntry> child_positions;
  // Interaction state: pressed nodes, the pointer's capture and press
  // targets (set by the pointer input), the focus record.
  std::vector<PressedEntry> pressed;
  std::optional<records::NodeId> capture_target;
  std::optional<records::NodeId> press_target;
  FocusRecord focus;
  // The focused-node list: the nodes whose interaction flags hold focus,
  // oldest first, each at most once. `set_interaction_flags` rebuilds it
  // when a node's focus bit changes, dropping dead keys and keys whose node
  // id no longer matches; readers check an entry's id against its key too.
  std::vector<FocusedEntry> focused_nodes;
  // Restyles run, over the context's life (benchmarks and tests).
  std::uint64_t restyles = 0;
  // Nodes the frame update restyles in its restyle phase.
  std::vector<std::uint32_t> restyle_queue;
  // Nodes that read the current colour after a parent's colour changed:
  // the restyle phase restyles each once, and only when the colour it
  // receives then differs from the one its last restyle saw.
  std::vector<std::pair<std::uint32_t, records::NodeId>> color_rechecks;
  // Parents whose children changed, for the frame update's recount of
  // sibling positions (each once, through its state byte's 0x2), and whose
  // child spacing is to be refreshed (0x8).
  std::vector<std::uint32_t> update_list;
  // Children whose parent's spacing may have started or stopped applying to
  // them: (key, node id, redo even when it still applies).
  struct SpacingCheck {
    std::uint32_t key = 0;
    records::NodeId id = 0;
    bool redo = false;
  };
  std::vector<SpacingCheck> spacing_checks;
  // Elements whose pointer-events value changed, and whether a layout
  // style changed, for the layout stage.
  std::vector<std::uint32_t> pointer_events_changed;
  bool layout_changed = false;
  // Elements that started or stopped being sticky, or changed their insets
  // while sticky, for the sticky phase.
  std::vector<std::uint32_t> sticky_changed;
  // Elements whose style started or stopped asking to be hosted in an
  // overlay layer of their own (a fixed position), with their ids, for the
  // overlay pass's layer hosting.
  std::vector<std::pair<std::uint32_t, records::NodeId>> hosting_requests;
  // The size containers, each element at most once.
  std::vector<ContainerRecord> containers;
  // A list's content part (its `contentClass`) changed: the list takes
  // its paddings, gaps and item alignment. None: nobody is told.
  std::function<void(std::uint32_t key)> list_content_part;
  // A list's or scroll view's resolved direction changed: a horizontal
  // list mirrors its rows right to left, a horizontal scroll view starts
  // over at its start edge. None: nobody is told.
  std::function<void(std::uint32_t key)> scroll_direction;
  // A mounted input's text style or direction changed: its text block is
  // built and measured again at once, so that whatever reads its size
  // before the next flush sees the new one. None: the flush does it.
  std::function<void(std::uint32_t key)> measure_input;
};

// What one restyle asks for beyond the node.
struct RestyleOptions {
  bool position_supplied = false;
  std::uint8_t position_set = 0;
};

// The listened kinds (0 to 63) that `disabled` turns off: press, long
// press, press down and up, the file-drag kinds and the context menu.
inline constexpr std::uint64_t kDisablesListeners = 0x02E0000000006003ull;

// The operations of class resolution over one tree and its context.
class Resolver {
 public:
  Resolver(tree::ElementTree& tree, ClassContext& cx) : tree_(tree), cx_(cx) {}

  // ---- restyle -----------------------------------------------------------
  void restyle_node(std::uint32_t key, RestyleOptions options = {});
  // Whether a node's style needs the rule passes: it has classes or a class
  // record, it is the root, its parent spaces its children, it sets its own
  // direction or it lays out as an input.
  bool needs_rule_passes(std::uint32_t key) const;
  // Installs a style made from the node's inline declarations over the
  // defaults, for a node that needs no rule passes: what `restyle_node`
  // would give it, without computing it again.
  void install_precomputed(std::uint32_t key, std::shared_ptr<const style::ComputedStyle> style);
  // Restyles every live node whose classes' dependence flags meet the mask,
  // in node-storage order.
  void restyle_dependent_nodes(std::uint16_t mask);

  // ---- layout input ------------------------------------------------------
  // Derives the layout input of a node whose kind lays out in its own way
  // (`derives_layout_input`) again from its base layout style and its
  // current state (scroll axis, direction) and stores it when it differs;
  // answers whether it stored one. Other nodes, and nodes without a layout
  // node, are left alone.
  bool refresh_layout_input(std::uint32_t key);

  // ---- direction ---------------------------------------------------------
  // Brings the node's resolved direction up to date (its style's own, else
  // its own setting, else its parent's, the root's left to right) and
  // carries a change down to the nodes that inherit it. A node whose style
  // depends on the direction (direction variants, start and end edges) is
  // restyled; any other takes the direction without a restyle: its layout
  // input, its text block or input text, a list's mirroring.
  void refresh_direction(std::uint32_t key);

  // ---- node questions ----------------------------------------------------
  std::uint16_t node_state_word(std::uint32_t key) const;
  std::uint8_t position_bits(std::uint32_t key) const;
  std::uint8_t resolved_direction(std::uint32_t key) const;
  const style::utility::ChildSpacing* child_spacing_for(std::uint32_t key) const;
  bool is_counted_child(std::uint32_t key) const;
  std::uint16_t group_state(std::uint32_t key, std::string_view name) const;

  // Applies the node's classes and inline entries to a style the caller
  // filled with the node's base values (the per-node rule passes).
  void apply_class_rules(std::uint32_t key, float ch_width, RestyleOptions options, std::uint16_t exclusion,
                         style::ComputedStyle& style, StyleExtras& extras);

  // ---- class records -----------------------------------------------------
  // Stores the class text (keeps the stored one when none is given),
  // compiles it with the class list (class_input) and installs the result;
  // logs the unknown tokens of a string compiled anew once.
  void apply_class_text(std::uint32_t key, std::optional<std::string_view> text);
  // The `classList` prop: replaces the class list (an empty list clears
  // it) and compiles the class input again, as apply_class_text does.
  void apply_class_list(std::uint32_t key, std::vector<std::shared_ptr<const std::string>> list);
  // Replaces the node's extra classes (compiled after its class string)
  // and applies its classes again; an equal list changes nothing.
  void set_extra_classes(std::uint32_t key, std::vector<std::string> classes);
  // Installs a node's classes with their group registrations, and restyles.
  void set_node_classes(std::uint32_t key, CompiledClassesRef classes);
  // The element style of a node (none clears it): resolved through the
  // element-style cache and laid over the node's class string; an equal
  // style changes nothing.
  void set_element_style(std::uint32_t key, std::shared_ptr<const element::ElementStyle> style);
  // A numbered part's classes; an empty or white-space text clears it.
  void apply_part_class_text(std::uint32_t key, std::uint8_t part, std::string_view text);
  // Sets or clears (none) one part's classes, then applies the part.
  void set_part_classes(std::uint32_t key, std::uint8_t part, CompiledClassesRef classes);
  // Re-reads a part whose result feeds element state: the header part of a
  // screen marks the screen for its update, the content part of a list
  // goes to the list (ClassContext::list_content_part).
  void apply_part(std::uint32_t key, std::uint8_t part);
  // The computed style of one part, none when the node has no classes for
  // it: the part's rules at rest (no state, no position, no groups), with
  // the viewport, the environment and the node's direction.
  std::optional<style::ComputedStyle> resolve_part_style(std::uint32_t key, std::uint8_t part) const;
  // A state-style prop (slots 0 to 10) or the header part's inline style
  // (kHeaderStyleSlot); an empty list counts as none. An equal list changes
  // nothing; a changed slot rebuilds the state-style classes and installs
  // them merged under the node's own classes.
  void set_state_style(std::uint32_t key, std::uint8_t slot, SharedEntries entries);
  // The `tailwindTheme` prop: the JSON object's sections laid over the
  // default theme, which replaces the installed one (its design tokens
  // carried over); every class cache is emptied and every node's classes
  // and part classes are compiled and applied again. Problems are logged:
  // text that is not JSON changes nothing, every refused entry is one
  // warning and the rest still applies.
  void apply_tailwind_theme(std::string_view json_text);
  // The design tokens that theme classes read, with how they changed
  // (style::utility::kDependsTheme: colour values alone; anything else: all):
  // the caches drop what depends on the change, and the classes and part
  // classes that depend on it are compiled and applied again. Answers how
  // many class texts were compiled again.
  std::uint64_t apply_theme_tokens(style::utility::ThemeTokensRef tokens, std::uint16_t change);
  // ---- containers --------------------------------------------------------
  // The laid-out width less the paddings and borders, at least 0; none for
  // a node without a layout node.
  std::optional<float> content_width(std::uint32_t key) const;
  // Restyles the descendants whose classes depend on a container's width.
  void refresh_container_subtree(std::uint32_t key);
  // The start of a watch step: every container's width history is emptied.
  void begin_container_settle();
  // One settle of the containers: a container whose content width is new
  // (neither the last resolved one, the settled one nor one already seen
  // this watch step) restyles its dependants; one whose width came back to
  // a width seen this step settles there. Stale records are dropped.
  // Answers whether any container restyled its dependants.
  bool settle_containers();

  // The group of which the node is a part.
  void set_group_name(std::uint32_t key, std::optional<std::string> name);

  // ---- state -------------------------------------------------------------
  // What every state change ends in: restyles a node whose classes follow
  // its state, and tells a group node's members what changed.
  void refresh_node_classes(std::uint32_t key);
  void set_state_flags(std::uint32_t key, std::uint16_t flags);
  // The interaction flags a component sets (prop kind 95): stores them,
  // rebuilds the focused-node list when the focus bit changed, and lets
  // the classes follow. False, and nothing done, for equal flags.
  bool set_interaction_flags(std::uint32_t key, std::uint16_t flags);
  // Writes the accessibility-owned bits (0x17E0) of the stored state flags
  // from `bits` (messages::state_bits), keeping the others; restyles
  // through refresh_node_classes when the flags changed.
  void mirror_accessibility_state(std::uint32_t key, std::uint16_t bits);
  // The `disabled` prop: bit 0x8 of the stored state flags. A change marks
  // the node's interaction record (0x800) and, when the script listens to a
  // press, file-drop or context-menu kind on it (kDisablesListeners), its
  // event record (0x2); then the classes follow.
  void set_disabled(std::uint32_t key, bool disabled);
  // The data flags a component sets (prop kind 97), kept in the node's
  // NodeExtra: an equal list (same texts, same order) changes nothing; a
  // new one restyles the node when its classes test data flags, and the
  // members of the groups it defines that test group data.
  void set_data_flags(std::uint32_t key, std::vector<std::shared_ptr<const std::string>> flags);
  void set_hover(std::uint32_t key, bool hover);
  // Sets the node's active, hover and focus bits from the low three
  // requested bits and the press records: a node held by a press or the
  // capture stays active, one inside the press target loses active; a focus
  // change updates the focus record.
  void update_interaction_state(std::uint32_t key, std::uint16_t requested);
  // Stores the environment and restyles what depends on a changed byte.
  void set_environment(const style::utility::Environment& env);
  // The viewport size; restyles the nodes whose classes read it.
  void set_viewport(float width, float height);

  // ---- groups ------------------------------------------------------------
  struct GroupChange {
    // None: every group.
    std::optional<std::span<const std::string>> names;
    std::uint16_t bits = 0;
    bool data = false;
  };
  void restyle_group_members(std::uint32_t group, const GroupChange& change);
  // The group work after a node was inserted under a parent.
  void restyle_inserted_group_subtree(std::uint32_t key, std::uint32_t parent);
  // Adds the node's group dependents to (attach) or takes them from every
  // ancestor's count.
  void add_subtree_dependents(std::uint32_t key, bool attach);

  // ---- sibling positions -------------------------------------------------
  void refresh_child_positions(std::uint32_t parent);
  // Queues a node on the update list for a recount of its children's
  // positions, once (state byte 0x2; a node listed for its spacing, 0x8,
  // is already on the list).
  void enqueue_node_update(std::uint32_t key);
  // The child-spacing bookkeeping of a change among the parent's counted
  // children: without a child, a parent that spaces its children refreshes
  // them all; with one, the child (and a previous last counted child `last`
  // when `had_last`) is checked by the update pass.
  void note_child_spacing(std::uint32_t parent, std::optional<std::uint32_t> child, bool had_last,
                          std::uint32_t last);
  void set_position_bits(std::uint32_t key, std::uint8_t set);
  void push_position_to_children(std::uint32_t key, std::uint8_t set);

  // ---- tree edits --------------------------------------------------------
  // The class work of an insertion: positions of the parent's children,
  // group counts and group work, and a restyle of a child that inherits a
  // current colour.
  void child_inserted(std::uint32_t parent, std::uint32_t child);
  // Before a detachment: the group counts leave the ancestors and the
  // parent is queued for a recount of its children's positions.
  void child_detaching(std::uint32_t child);
  // The child-list flush of the frame update: the queued parents get their
  // children's positions counted again (bit kChildrenChanged) and, after
  // all of them, their sibling styles refreshed (kSpacingToRefresh); then
  // every live spacing check restyles a child whose spacing started or
  // stopped applying (or that is to be redone while it applies).
  void flush_child_refresh();
  // Restyles exactly the children whose sibling-style membership changed:
  // the given child (layout::kNoNode for none) when the style applies to it
  // or it still carries it, and the last two counted children when what
  // applies differs from what they carry. At most three restyles.
  void refresh_sibling_styles(std::uint32_t parent, std::uint32_t child = 0xFFFFFFFFu);
  // The frame update's queued restyle checks: the queued restyles, then
  // the `ch` nodes whose zero-digit width changed, each once.
  void run_queued_restyles(const std::function<bool(records::NodeId)>& is_live_id);
  void queue_restyle(std::uint32_t key);

 private:
  std::optional<css::PackedColor> inherited_color(const tree::ElementNode& n) const;
  // The sibling-position set a restyle matches with: the supplied one, else
  // the counted one, and 0 when the classes ignore positions.
  std::uint8_t position_for(std::uint32_t key, const CompiledClasses& classes, RestyleOptions options) const;
  style::utility::MatchContext match_context(std::uint16_t states, std::uint8_t positions,
                                             std::uint8_t direction) const;
  void restyle_shared(std::uint32_t key, const CompiledClassesRef& classes, RestyleOptions options);
  void restyle_per_node(std::uint32_t key, RestyleOptions options);
  void note_shared_restyle(std::uint32_t key, std::uint8_t set, bool tracked);
  void record_position(std::uint32_t key, std::uint8_t set, bool tracked);
  void set_style_extras(std::uint32_t key, std::shared_ptr<const StyleExtras> extras);
  void extras_changed(std::uint32_t key, const StyleExtras* old_extras, const StyleExtras* new_extras);
  void install(std::uint32_t key, std::shared_ptr<const style::ComputedStyle> style, layout::SharedLayoutStyle layout);
  // Keeps whether the installed style asks for an overlay layer of its own
  // (a fixed position) and, when that changed, hands the element to the
  // overlay pass.
  void request_hosting(std::uint32_t key);
  // The layout input of a node laid out from `base`: a kind that lays out
  // in its own way (scroll views along their axis, lists and inputs
  // clipped) derives it; every node lays out in its resolved direction.
  layout::SharedLayoutStyle layout_input(std::uint32_t key, layout::SharedLayoutStyle base);
  // Stores the layout input derived from `base` when it differs.
  bool store_layout_input(std::uint32_t key, layout::SharedLayoutStyle base);
  // The direction the node's style and setting give it now.
  std::uint8_t direction_now(std::uint32_t key) const;
  bool direction_dependent(std::uint32_t key) const;
  // Stores a new resolved direction and what follows from it, short of a
  // restyle; `refresh_direction` hands it down.
  void apply_direction(std::uint32_t key, std::uint8_t direction);
  // What a changed direction tells a node beyond its style: its text
  // block or input text, and a list its mirroring.
  void direction_reached(std::uint32_t key);
  // An input's text changed how it is shown: measured at once while
  // mounted (`ClassContext::measure_input`), else left to the flush.
  void input_text_changed(std::uint32_t key);
  // The writing direction a result lays the node out in: its own when it
  // sets one, else the inherited one.
  std::uint8_t direction_of(std::uint32_t key, const style::ComputedStyle& style) const;
  // The layout style with the env() insets the result uses added to its
  // paddings and margins; keeps the node's entry in the inset host's users
  // (made, rewritten or dropped).
  layout::SharedLayoutStyle add_env_insets(std::uint32_t key, const style::ComputedStyle& style,
                                           layout::SharedLayoutStyle layout);
  float measure_ch(std::uint32_t key, const style::ComputedStyle& own) const;
  void collect_group_dependents(std::uint32_t key, std::uint64_t shadow,
                                std::vector<std::pair<std::uint32_t, std::uint64_t>>& work);
  bool group_dependent(std::uint32_t key) const;
  // Restyles the nodes of a subtree (the root itself when asked) whose
  // classes depend on a container's width, filtering stale child lists.
  void restyle_container_dependents(std::uint32_t key, bool with_root);
  // Compiles and applies again every node's class text and part class
  // texts whose compiled classes meet the mask (kAllDependence: all);
  // answers how many were compiled again.
  std::uint64_t recompile_classes(std::uint16_t mask);

  tree::ElementTree& tree_;
  ClassContext& cx_;
};

// Whether two results paint alike, lay out their text alike, and whether
// their side results are equal (NaN floats in unset fields are equal).
bool paint_equal(const style::ComputedStyle& a, const style::ComputedStyle& b);
bool transform_equal(const style::ComputedStyle& a, const style::ComputedStyle& b);
bool text_equal(const style::ComputedStyle& a, const style::ComputedStyle& b);
bool style_extras_equal(const StyleExtras& a, const StyleExtras& b);

// The style a node starts from: the defaults, display flex in a column.
const style::ComputedStyle& default_resolved_style();

// Runs the rule passes over a style: defaults, ordinary declarations,
// placeholder and selection colours, visual parts, inline entries, current
// colour, child spacing, important declarations and the state-driven
// background. Both restyle paths use it; the shared path passes no inline
// entries, no spacing and queries that find nothing.
struct RulePassInputs {
  const CompiledClasses* classes = nullptr;
  const style::utility::MatchContext* context = nullptr;
  const style::utility::ConditionQueries* queries = nullptr;
  std::span<const style::StyleValue> inline_entries;
  std::optional<css::PackedColor> inherited_color;
  float ch_width = kDefaultChWidth;
  const style::utility::ChildSpacing* child_spacing = nullptr;
  std::uint8_t direction = kLeftToRight;
  const style::utility::UtilityTheme* theme = nullptr;
};
// Answers the current colour the passes committed.
css::PackedColor run_rule_passes(const RulePassInputs& in, style::ComputedStyle& style, StyleExtras& extras);

}  // namespace qel_core::tree::classes
