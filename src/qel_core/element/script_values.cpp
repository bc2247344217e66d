/*
 * Turns native rectangles, sizes, modes, displays and ids into host values by creating objects and
 * setting properties on them through a ValueHost. The composite builders call the simpler ones: a
 * display or a placement nests rectangles, and a rectangle nests a size. Each new handle must be
 * released once or handed to the caller. Building does this for objects under construction, and
 * set_owned does it for values that become properties. The first failed step ends the build and
 * its error is returned.
 */
#include "qel_core/element/script_values.h"

#include <cstdint>
#include <utility>

#include <fmt/format.h>

namespace qel_core::element {

namespace {

using Made = HostResult<HostValue>;

// The values made so far, released unless kept.
class Building {
 public:
  explicit Building(ValueHost& host) : host_(host) {}
  Building(const Building&) = delete;
  Building& operator=(const Building&) = delete;
  // Runs on each early return as well, so an error path needs no release calls of its own.
  ~Building() {
    for (HostValue v : made_) host_.release(v);
  }
  void hold(HostValue v) { made_.push_back(v); }
  // Hands the value over to the caller.
  HostValue keep(HostValue v) {
    // A value taken off the list is no longer released by the destructor; whoever receives it must
    // do that.
    std::erase(made_, v);
    return v;
  }

 private:
  ValueHost& host_;
  std::vector<HostValue> made_;
};

// Sets `name` on `object` to `value`, which is given back either way.
HostResult<void> set_owned(ValueHost& host, HostValue object, std::string_view name, HostValue value) {
  HostResult<void> set = host.set_property(object, name, value);
  // Released on failure too, so the caller must not use or release `value` after this call.
  host.release(value);
  return set;
}

HostResult<void> set_made(ValueHost& host, HostValue object, std::string_view name, Made value) {
  // A value that was never made leaves nothing to release, and its error passes through with the
  // object untouched.
  if (!value) return std::unexpected(std::move(value.error()));
  return set_owned(host, object, name, *value);
}

}  // namespace

Made size_to_value(ValueHost& host, float width, float height) {
  Made object = host.make_object();
  if (!object) return object;
  Building b(host);
  b.hold(*object);
  if (auto s = set_owned(host, *object, "width", host.make_number(width)); !s) return std::unexpected(s.error());
  if (auto s = set_owned(host, *object, "height", host.make_number(height)); !s) return std::unexpected(s.error());
  return b.keep(*object);
}

Made rect_to_value(ValueHost& host, const ScriptRect& rect) {
  Made object = host.make_object();
  if (!object) return object;
  Building b(host);
  b.hold(*object);
  Made origin = host.make_object();
  if (!origin) return origin;
  b.hold(*origin);
  if (auto s = set_owned(host, *origin, "x", host.make_number(rect.x)); !s) return std::unexpected(s.error());
  if (auto s = set_owned(host, *origin, "y", host.make_number(rect.y)); !s) return std::unexpected(s.error());
  // `keep` takes origin off the list first because set_owned releases it. Left on the list, it
  // would be released a second time when `b` is destroyed.
  if (auto s = set_owned(host, *object, "origin", b.keep(*origin)); !s) return std::unexpected(s.error());
  if (auto s = set_made(host, *object, "size", size_to_value(host, rect.width, rect.height)); !s) {
    return std::unexpected(s.error());
  }
  return b.keep(*object);
}

Made window_mode_to_value(ValueHost& host, std::uint8_t mode) {
  // A mode outside the table falls back to the first name, so 7 gives "normal" instead of reading
  // past the end.
  return host.make_string(kWindowModeNames[mode < 3 ? mode : 0]);
}

// Zero-padded, so 1 becomes "0000000000000001". As text the id keeps all 64 bits, while a script
// number is exact for integers only up to 2^53.
std::string display_id_text(std::uint64_t id) { return fmt::format("{:016x}", id); }

Made display_object(ValueHost& host, const DisplayInfo& d) {
  Made object = host.make_object();
  if (!object) return object;
  Building b(host);
  b.hold(*object);
  auto fail = [](HostResult<void> s) -> Made { return std::unexpected(std::move(s.error())); };
  if (auto s = set_made(host, *object, "id", host.make_string(display_id_text(d.id))); !s) return fail(s);
  if (auto s = set_made(host, *object, "bounds", rect_to_value(host, d.bounds)); !s) return fail(s);
  if (auto s = set_made(host, *object, "visibleBounds", rect_to_value(host, d.visible_bounds)); !s) return fail(s);
  if (auto s = set_owned(host, *object, "primary", host.make_bool(d.primary)); !s) return fail(s);
  if (auto s = set_made(host, *object, "name", host.make_string(d.name)); !s) return fail(s);
  if (auto s = set_owned(host, *object, "scaleFactor", host.make_number(d.scale_factor)); !s) return fail(s);
  const HostValue rate = d.refresh_rate ? host.make_number(*d.refresh_rate) : host.make_null();
  if (auto s = set_owned(host, *object, "refreshRate", rate); !s) return fail(s);
  // Every cutout first, then the array; a failure gives back those made.
  std::vector<HostValue> cutouts;
  cutouts.reserve(d.cutouts.size());
  for (const ScriptRect& r : d.cutouts) {
    Made cutout = rect_to_value(host, r);
    if (!cutout) {
      // These handles are in a plain vector that Building does not know of, so they have to be
      // released by hand.
      for (HostValue v : cutouts) host.release(v);
      return cutout;
    }
    cutouts.push_back(*cutout);
  }
  // The array takes references of its own.
  Made array = host.make_array(cutouts);
  // Done before the result is checked, so the cutouts are given back whether or not the array was
  // made.
  for (HostValue v : cutouts) host.release(v);
  if (auto s = set_made(host, *object, "cutouts", std::move(array)); !s) return fail(s);
  return b.keep(*object);
}

Made placement_object(ValueHost& host, const WindowPlacementInfo& placement) {
  Made object = host.make_object();
  if (!object) return object;
  Building b(host);
  b.hold(*object);
  if (auto s = set_made(host, *object, "mode", window_mode_to_value(host, placement.mode)); !s) {
    return std::unexpected(s.error());
  }
  if (auto s = set_made(host, *object, "bounds", rect_to_value(host, placement.bounds)); !s) {
    return std::unexpected(s.error());
  }
  return b.keep(*object);
}

Made optional_display_id(ValueHost& host, std::optional<std::uint64_t> id) {
  if (!id) return host.make_null();
  return host.make_string(display_id_text(*id));
}

}  // namespace qel_core::element
