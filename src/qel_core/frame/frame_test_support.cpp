/*
 * Drives a core state through node commands and turns the resulting view updates into lines of
 * text that tests can compare. The command helpers each build one op record, or call other helpers
 * that do, and every record goes through `apply` to the core's dispatcher. `step` then runs one
 * watch step and passes each update of its batch to `describe`, which picks a branch by the
 * update's type. The wording of those lines is what callers match on, so a change to a format
 * string changes the expected text of the tests that use it.
 */
#include "qel_core/frame/frame_test_support.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qel_core/messages/op_record.h"
#include "qel_core/records/accessibility_info.h"
#include "qel_core/tree/prop_records.h"
#include "qel_util/json.h"

namespace qel_core::frame::testing {

// Members are built in declaration order, so `core` gets a runtime, an executor and a text system
// that already exist. Destruction runs the other way and ends `core` first; keep `core` declared
// last.
CoreFixture::CoreFixture() = default;
CoreFixture::~CoreFixture() = default;

// A command the dispatcher turns down goes to `invariant_stop` at once, which is why the helpers
// below return no status.
void CoreFixture::apply(messages::OpRecord op) {
  if (!core.dispatcher.apply_op(std::move(op))) qel_util::invariant_stop("the command applies");
}
// The element gets no parent here; `insert` or `insert_before` does that in a command of its own.
void CoreFixture::create(records::NodeId id, std::uint8_t kind) { apply({messages::CreateElement{id, kind}}); }
void CoreFixture::create_text(records::NodeId id, std::string text) {
  apply({messages::CreateText{std::move(text), id}});
}
// The leading 0 goes with `kNoNode`: no anchor is given. `insert_before` sends 1 and a real anchor
// in the same two places.
void CoreFixture::insert(records::NodeId parent, records::NodeId child) {
  apply({messages::InsertChild{0, records::kNoNode, parent, child}});
}
// The record takes the anchor before the parent, while this helper takes it last. All three are
// node ids, so a swap would still compile.
void CoreFixture::insert_before(records::NodeId parent, records::NodeId child, records::NodeId anchor) {
  apply({messages::InsertChild{1, anchor, parent, child}});
}
void CoreFixture::remove(records::NodeId parent, records::NodeId child) {
  apply({messages::RemoveChild{parent, child}});
}
void CoreFixture::release(records::NodeId id) { apply({messages::ReleaseNodeRecord{id}}); }
// The last field switches listening for this event kind: 1 here turns it on, and the 0 in
// `unlisten` turns it off.
void CoreFixture::listen(records::NodeId id, std::uint8_t kind) { apply({messages::SetEventListening{id, kind, 1}}); }
void CoreFixture::unlisten(records::NodeId id, std::uint8_t kind) { apply({messages::SetEventListening{id, kind, 0}}); }
void CoreFixture::style(records::NodeId id, std::initializer_list<StyleProperty> properties) {
  style::StyleEntries entries;
  // `apply_object_property` needs a computed style to work on besides the entries. This one is
  // dropped on return; the command carries the entries alone.
  style::ComputedStyle scratch = style::make_computed_style();
  for (const StyleProperty& p : properties) (void)style::apply_object_property(entries, scratch, p.name, p.value);
  messages::SetStyle command;
  command.node = id;
  command.declarations = std::move(entries);
  apply({std::move(command)});
}
// The node must exist before a style command can name it, so `create` comes first. The caller
// still has to insert the box.
void CoreFixture::box(records::NodeId id, double width, double height) {
  create(id);
  style(id, {{"width", style::StyleInput::num(width)}, {"height", style::StyleInput::num(height)}});
}
// Both nodes are created before `insert` links them. The text element itself is left without a
// parent for the caller to place.
void CoreFixture::paragraph(records::NodeId text, records::NodeId plain, std::string content) {
  create(text, kTextKind);
  create_text(plain, std::move(content));
  insert(text, plain);
}

// An id not in the tree throws, which fails the test that asked.
std::uint32_t CoreFixture::key(records::NodeId id) const { return core.dispatcher.key_of(id).value(); }

// No batch and a batch without updates both give an empty vector; a test that must tell them apart
// has to call `watch_step` itself. The lines keep the order of the batch.
std::vector<std::string> CoreFixture::step() {
  std::optional<std::vector<records::ViewUpdate>> out = watch_step(core);
  std::vector<std::string> lines;
  if (!out) return lines;
  for (const records::ViewUpdate& u : *out) lines.push_back(describe(u));
  return lines;
}
// The prefix is compared as plain text, not by word: "SetFrame 3" also keeps the lines of node 30,
// while "SetFrame 3 " with a trailing space keeps those of node 3 alone.
std::vector<std::string> CoreFixture::only(const std::vector<std::string>& lines, std::string_view prefix) {
  std::vector<std::string> kept;
  for (const std::string& l : lines) {
    if (std::string_view(l).starts_with(prefix)) kept.push_back(l);
  }
  return kept;
}

namespace {

// "{curve} {duration}ms" of a layout transition.
std::string describe_transition(const records::LayoutTransition& u) {
  namespace vu = records;
  // Stays "spring" for whatever the curve holds that is neither a `SimpleCurve` nor a
  // `BezierCurve`.
  std::string curve = "spring";
  if (const auto* simple = std::get_if<vu::SimpleCurve>(&u.curve)) {
    // Indexed by the enumerator's value, so the order here must follow `SimpleCurve`: value 1
    // gives "ease-in". A new enumerator needs a name at its own index.
    constexpr const char* kNames[] = {"linear", "ease-in", "ease-out", "ease-in-out", "keyboard"};
    curve = kNames[static_cast<int>(*simple)];
  } else if (std::holds_alternative<vu::BezierCurve>(u.curve)) {
    curve = "bezier";
  }
  return fmt::format("{} {}ms", curve, u.duration_ms);
}

}  // namespace

// The update part comes first and has no label, so "Transaction create linear 200ms" means there
// is no update transition. An animation with none of the three parts reads the same as no
// animation.
std::string CoreFixture::describe_group(const records::Transaction& t) {
  std::string line = "Transaction";
  if (!t.animation) return line;
  if (t.animation->update) line += " " + describe_transition(*t.animation->update);
  if (t.animation->create) line += " create " + describe_transition(*t.animation->create);
  if (t.animation->remove) line += " delete " + describe_transition(*t.animation->remove);
  return line;
}

// An update holds one type, so at most one `get_if` matches. Parts that are appended under a
// condition leave no trace in the line when they are absent.
std::string CoreFixture::describe(const records::ViewUpdate& u) {
  namespace vu = records;
  if (auto* p = u.get_if<vu::CreateView>()) return fmt::format("CreateView {} kind {}", p->node, int(p->kind));
  if (auto* p = u.get_if<vu::InsertView>()) {
    return p->anchor ? fmt::format("InsertView {} in {} before {}", p->child, p->parent, *p->anchor)
                             : fmt::format("InsertView {} in {}", p->child, p->parent);
  }
  if (auto* p = u.get_if<vu::RemoveView>()) return fmt::format("RemoveView {}", p->node);
  if (auto* p = u.get_if<vu::Command>()) {
    std::string line = fmt::format("Command {} {}", p->command.code, p->node);
    if (const auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&p->command.args)) {
      line += fmt::format(" to {} {}{}", to->x, to->y, to->animated ? " animated" : "");
    }
    // Two separate tests follow: `boxed` says that the arguments hold this alternative, `*boxed`
    // that its pointer is not null.
    const auto* boxed = std::get_if<vu::ViewCommand::Boxed>(&p->command.args);
    if (boxed && *boxed && p->command.code == static_cast<std::uint8_t>(messages::ViewCommandKind::Desktop)) {
      // The cast checks nothing at run time; the Desktop code tested above is what tells that the
      // box holds a `WindowCommand`. The reference stays valid after the temporary pointer is gone
      // because the update still owns the object.
      const auto& window = *std::static_pointer_cast<const messages::WindowCommand>(*boxed);
      if (window.form == messages::kWindowRequestForm && window.inner == messages::kSetContentSize) {
        // An axis left unset prints as "-", so a width of 400 alone gives "content size 400 -".
        auto axis = [](std::optional<float> v) { return v ? fmt::format("{}", *v) : std::string("-"); };
        line += fmt::format(" content size {} {}", axis(window.content_width), axis(window.content_height));
      }
    }
    return line;
  }
  if (auto* p = u.get_if<vu::ReleaseView>()) return fmt::format("ReleaseView {}", p->node);
  if (auto* p = u.get_if<vu::SetFrame>()) {
    return fmt::format("SetFrame {} {} {} {} {}", p->node, p->frame.x, p->frame.y, p->frame.width, p->frame.height);
  }
  if (auto* p = u.get_if<vu::HitRect>()) {
    if (!p->rect) return fmt::format("HitRect {} none", p->node);
    return fmt::format("HitRect {} {} {} {} {}", p->node, p->rect->x, p->rect->y, p->rect->width, p->rect->height);
  }
  // Only the number of steps is shown; two transforms with equally many steps give the same line.
  if (auto* p = u.get_if<vu::SetTransform>()) {
    return fmt::format("SetTransform {} steps {}", p->node, p->transform->steps.size());
  }
  if (auto* p = u.get_if<vu::SetPaint>()) {
    // The colour is padded to eight hex digits, so 0xff prints as 000000ff. Only the first radius
    // and the first border width appear; a test of the others has to read the paint record itself.
    std::string line = fmt::format("SetPaint {} bg {:08x} radius {} border {}", p->node, p->paint->background_color,
                                   p->paint->radii[0], p->paint->border_widths[0]);
    if (p->paint->scroll_target) line += fmt::format(" wheel to {}", *p->paint->scroll_target);
    return line;
  }
  if (auto* p = u.get_if<vu::SetEventMask>()) return fmt::format("SetEventMask {} {:x}", p->node, p->low);
  if (auto* p = u.get_if<vu::SetTextLayout>()) {
    std::string line = fmt::format("SetTextLayout {} lines {} box {} {} {} {}", p->node, p->layout->lines().size(),
                                   p->box.x, p->box.y, p->box.width, p->box.height);
    // A default `TextPaint` stands in for a missing one, so the optional parts below are tested
    // the same way in both cases.
    const vu::TextPaint paint = p->paint ? *p->paint : vu::TextPaint{};
    if (const auto& sh = paint.shadow) line += fmt::format(" shadow {:08x} {} {} {}", sh->color, sh->x, sh->y, sh->blur);
    if (paint.selection_color) line += fmt::format(" selection {:08x}", *paint.selection_color);
    return line;
  }
  if (auto* p = u.get_if<vu::SetAnimationBindings>()) {
    std::string line = fmt::format("SetAnimationBindings {}", p->node);
    // Kind 4, slot 2 and value 9 give " 4.2:9"; with slot 0 the same binding gives " 4:9".
    for (const vu::AnimationBinding& b : p->bindings) {
      // A step binding names its step.
      line += b.slot != 0 ? fmt::format(" {}.{}:{}", b.kind, b.slot, b.value) : fmt::format(" {}:{}", b.kind, b.value);
    }
    return line;
  }
  if (auto* p = u.get_if<vu::AnimationGraphOp>()) return fmt::format("Animate {} {}", p->op->sub_kind, p->op->id);
  if (auto* p = u.get_if<vu::Transaction>()) return describe_group(*p);
  if (auto* p = u.get_if<vu::RefreshShader>()) return fmt::format("RefreshShader {}", p->node);
  if (auto* p = u.get_if<vu::CaptureChildren>()) {
    return fmt::format("CaptureChildren {} {}s {}ns", p->node, p->seconds, p->nanoseconds);
  }
  // An image update whose record is null fails this condition, matches no later branch and ends at
  // the "tag" line.
  if (auto* image = u.get_if<vu::SetImageSource>(); image && image->image) {
    const vu::ImageUpdate* p = image->image.get();
    // Bytes win over a URL when a source has both, and they show as their count. "none" means no
    // source at all, "no url" a source with neither.
    auto source = [](const std::optional<vu::ImageSourceSpec>& s) -> std::string {
      if (!s) return "none";
      if (s->bytes) return fmt::format("{} bytes", s->bytes->size());
      return s->url ? *s->url : "no url";
    };
    std::string line = fmt::format("SetImageSource {} {} second {} fit {} blur {}", image->node, source(p->source),
                                   source(p->second), p->display.fit, p->display.blur);
    if (p->display.tint) line += fmt::format(" tint {:08x}", *p->display.tint);
    // The position, when it is not the centre: "at end 10px 25%".
    auto axis = [](const vu::ImagePositionAxis& a) {
      // Fractions are printed as percentages: 0.25 becomes "25%", while a value of 10 in another
      // unit becomes "10px".
      const bool fraction = a.unit == vu::kUnitFraction;
      return fmt::format("{}{}{}", a.from_end ? "end " : "", fraction ? a.value * 100 : a.value, fraction ? "%" : "px");
    };
    // The comparison is with a default-constructed `ImageDisplay`, so a change to that default
    // also changes which lines carry an "at" part.
    if (p->display.position != vu::ImageDisplay{}.position) {
      line += fmt::format(" at {} {}", axis(p->display.position[0]), axis(p->display.position[1]));
    }
    return line;
  }
  if (auto* p = u.get_if<vu::SetTraversalOrder>()) {
    std::string line = "SetTraversalOrder";
    for (records::NodeId id : p->nodes) line += fmt::format(" {}", id);
    return line;
  }
  if (auto* p = u.get_if<vu::SetScrollSettings>()) {
    std::string line = fmt::format("SetScrollSettings {} horizontal {} indicator {} bar {} mirrored {}", p->node,
                                   p->horizontal, p->indicator_wanted, p->custom_bar, p->mirrored);
    if (p->offset_value) line += fmt::format(" offset {}", *p->offset_value);
    if (p->pull_value) line += fmt::format(" pull {}", *p->pull_value);
    return line;
  }
  if (auto* p = u.get_if<vu::SetScrollDetails>()) {
    return fmt::format("SetScrollDetails {} paging {} enabled {} list {} smooth {}", p->node, p->config->paging,
                       p->config->enabled, p->config->list, p->config->smooth_wheel);
  }
  if (auto* p = u.get_if<vu::SetScrollFlag>()) return fmt::format("SetScrollFlag {} {}", p->node, p->refreshing);
  if (auto* p = u.get_if<vu::SetContentSize>()) {
    return fmt::format("SetContentSize {} {} {}", p->node, p->width, p->height);
  }
  if (auto* p = u.get_if<vu::ScrollStep>()) return fmt::format("ScrollStep {} {} {}", p->node, p->dx, p->dy);
  if (auto* p = u.get_if<vu::SetBarRecord>()) {
    std::string text = fmt::format("SetBarRecord {}", p->node);
    // Without a bar the line ends after the node, just as it does for a bar with no items.
    if (p->bar) {
      for (const tree::BarItem& item : p->bar->items) {
        text += fmt::format(" {}:{}{}", item.node, item.mode, item.collapsed ? " collapsed" : "");
      }
    }
    return text;
  }
  if (auto* p = u.get_if<vu::SetInputValue>()) {
    // The quotes keep an empty value or a trailing space visible. Quotes inside the value are not
    // escaped.
    return fmt::format("SetInputValue {} \"{}\" {}", p->node, p->value, p->revision);
  }
  if (auto* p = u.get_if<vu::SetInputProps>()) return fmt::format("SetInputProps {}", p->node);
  if (auto* p = u.get_if<vu::SetTextInputState>()) {
    const records::RectF& b = p->content_box;
    return fmt::format("SetTextInputState {} {} {} {} {}", p->node, b.x, b.y, b.width, b.height);
  }
  if (auto* p = u.get_if<vu::SetGesture>()) {
    return fmt::format("SetGesture {} pan {}:{} {}:{} pinch {}:{}", p->node, p->pan[0].enabled, p->pan[0].id,
                       p->pan[1].enabled, p->pan[1].id, p->pinch.enabled, p->pinch.id);
  }
  if (auto* p = u.get_if<vu::SetPressSettings>()) {
    std::string text = fmt::format("SetPressSettings {} delay {}", p->node,
                                   p->long_press_delay ? fmt::format("{}", *p->long_press_delay) : "none");
    // The edge is left out here too, although it belongs to the update and not to the pan.
    if (!p->pan) return text + " pan none";
    const auto offset = [](const std::optional<float>& o) { return o ? fmt::format("{}", *o) : "-"; };
    // Unset offsets print as "-", which keeps them apart from an offset of 0. Of the direction
    // only the first entry is shown.
    return text + fmt::format(" pan {} active {} {} fail {} {} direction {} edge {}", p->pan->kind,
                              offset(p->pan->active_offset[0]), offset(p->pan->active_offset[1]),
                              offset(p->pan->fail_offset[0]), offset(p->pan->fail_offset[1]), p->pan->direction[0],
                              p->pan_edge);
  }
  if (auto* p = u.get_if<vu::SetShader>()) {
    if (!p->shader) return fmt::format("SetShader {} none", p->node);
    // "flags 0" covers both a shader without a program and a program whose flags are 0.
    return fmt::format("SetShader {} kind {} flags {}", p->node, p->shader->sub_kind,
                       p->shader->program ? p->shader->program->flags : 0);
  }
  if (auto* p = u.get_if<vu::SetSemantics>()) {
    std::string text = fmt::format("SetSemantics {} disabled {} focusable {} slop {} {} {} {} selectable {}", p->node,
                                   p->disabled, p->focusable, p->hit_slop[0], p->hit_slop[1], p->hit_slop[2],
                                   p->hit_slop[3], p->selectable);
    if (p->continues) text += " continues";
    if (p->focus_after) text += fmt::format(" after {}", *p->focus_after);
    // The window parts only when the element has one.
    if (p->window_drag != 2 || p->window_control != 0xFF || p->window_resize != 0xFF) {
      // One part that is set brings out all three, the unset ones with their marker values: a drag
      // of 1 alone gives "window drag 1 control 255 resize 255".
      text += fmt::format(" window drag {} control {} resize {}", p->window_drag, p->window_control, p->window_resize);
    }
    return text;
  }
  if (auto* p = u.get_if<vu::SetAccessibility>()) {
    if (!p->info) return fmt::format("SetAccessibility {} none", p->node);
    const records::AccessibilityInfo& a = *p->info;
    // A missing label prints as "-", so the label's place in the line is always filled.
    std::string line = fmt::format("SetAccessibility {} role {} label {}", p->node, a.role, a.label ? *a.label : "-");
    if (!a.controls.empty()) line += fmt::format(" controls {}", fmt::join(a.controls, ","));
    if (a.described_by) line += fmt::format(" described by {}", *a.described_by);
    if (a.description) line += fmt::format(" description {}", *a.description);
    return line;
  }
  if (auto* p = u.get_if<vu::SetMediaSource>()) return fmt::format("SetMediaSource {} kind {}", p->node, p->kind);
  if (auto* p = u.get_if<vu::SetLayerSettings>()) return fmt::format("SetLayerSettings {}", p->node);
  if (auto* p = u.get_if<vu::SetSharedTransition>()) {
    // The first of the option texts is printed as the title. Missing options and a null first text
    // both end up as "-".
    const messages::SharedText title = p->options ? p->options->texts[0] : nullptr;
    return fmt::format("SetSharedTransition {} title {}", p->node, title ? *title : std::string("-"));
  }
  if (auto* p = u.get_if<vu::SetNativePropNames>()) {
    std::string line = fmt::format("SetNativePropNames {}", p->node);
    for (const auto& name : p->names) line += " " + *name;
    return line;
  }
  if (auto* p = u.get_if<vu::SetNativeProps>()) {
    std::string line = fmt::format("SetNativeProps {}", p->node);
    // A change without a value prints "removed" after the equals sign; otherwise the value is
    // written as JSON.
    for (const vu::NativePropChange& c : p->props) {
      line += " " + *c.name + "=" + (c.value ? qel_util::json::to_string(*c.value) : std::string("removed"));
    }
    return line;
  }
  // Types with no branch above end here, so a new kind of update still yields a line, with its tag
  // but without its node or fields.
  return fmt::format("tag {}", records::to_word(u.tag()));
}

}  // namespace qel_core::frame::testing
