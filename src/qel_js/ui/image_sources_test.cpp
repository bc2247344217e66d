/*
 * Tests the decoding of image sources, item icons and selection menus on values written as script
 * text. The fixture evaluates the text in a live context and passes the value to a check or a
 * decode, which has to run inside that call. The two wrappers copy the result out and discard the
 * error slot, so errors that getters leave there are not covered.
 */
#include "qel_js/ui/image_sources.h"

#include <functional>

#include <gtest/gtest.h>

#include "qel_js/test_support.h"
#include "qel_js/web/blob.h"

namespace qel_js::inline ui::image_sources {
namespace {

namespace menus = qel_core::messages;
namespace ops = qel_core::messages;

class ImageSourcesTest : public testing::HostFixture {
 protected:
  void with(const std::string& source, const std::function<void(JSContext*, JSValueConst)>& f) {
    host::enter_js(host(), [&](JSContext* ctx) {
      // The parentheses make text such as {icon: 5} parse as an object literal and not as a block.
      auto value = host::evaluate(ctx, "(" + source + ")", "test.js", JS_EVAL_TYPE_GLOBAL);
      // This assertion leaves only the lambda. After a failed evaluation `source_of` returns no
      // source and `menu_of` an empty optional, the same as for a value of the wrong type.
      ASSERT_TRUE(value && !value->is_exception()) << source;
      f(ctx, value->get());
    });
  }
  std::optional<ImageSource> source_of(const std::string& source) {
    std::optional<ImageSource> out;
    with(source, [&](JSContext* ctx, JSValueConst v) {
      ErrorSlot slot;
      out = decode_image_source(ctx, v, slot);
    });
    return out;
  }
  SelectionMenu menu_of(const std::string& source) {
    SelectionMenu out;
    with(source, [&](JSContext* ctx, JSValueConst v) {
      ErrorSlot slot;
      out = decode_selection_menu(ctx, v, slot);
    });
    return out;
  }
};

TEST_F(ImageSourcesTest, StringsAndImportedImages) {
  EXPECT_EQ(source_of("''"), std::nullopt);
  EXPECT_EQ(source_of("'a.png'")->url, "a.png");
  EXPECT_EQ(source_of("({url: ''})")->url, "");
  EXPECT_EQ(source_of("({url: 5})"), std::nullopt);
  EXPECT_EQ(source_of("5"), std::nullopt);
  EXPECT_EQ(source_of("({url: 'a.png', size: {width: 10}})")->size, std::nullopt);
  EXPECT_EQ(source_of("({url: 'a.png', size: {width: 10, height: 20.5}})")->size, (ops::ImageSize{10, 20.5f}));
  // 13 is the joined flags of 1x, 2x and 3x.
  EXPECT_EQ(source_of("({url: 'a', scales: [1, 2, 3]})")->variants, 13);
  // The string '2' is not a number, so only 1.5 and 4 count, which makes 18.
  EXPECT_EQ(source_of("({url: 'a', scales: [1.5, '2', 4]})")->variants, 18);
  // The 2 is the ninth element, past the limit of eight, and 7 is not a known scale, so no flag is
  // set.
  EXPECT_EQ(source_of("({url: 'a', scales: [7, 7, 7, 7, 7, 7, 7, 7, 2]})")->variants, 0);
  EXPECT_EQ(source_of("({url: 'a', scales: 2})")->variants, 0);
}

TEST_F(ImageSourcesTest, ItemIcons) {
  with("({icon: 5})", [](JSContext* ctx, JSValueConst v) {
    auto icon = decode_item_icon(ctx, v);
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error(), kIconShape);
  });
  with("({icon: ''})", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_item_icon(ctx, v).value(), std::nullopt); });
  // An icon naming a registered blob URL carries the blob's bytes; an
  // unknown one stays a URL.
  with("({icon: {url: 'blob:app/icon', size: {width: 16, height: 16}}})", [](JSContext* ctx, JSValueConst v) {
    // Registered before the decode, because the lookup in the registry happens during it.
    web::blob::register_object_url(ctx, "blob:app/icon", web::blob::new_blob_data({9, 8, 7}, "image/png"));
    auto icon = decode_item_icon(ctx, v);
    ASSERT_TRUE(icon && *icon);
    ASSERT_NE((*icon)->bytes, nullptr);
    EXPECT_EQ(*(*icon)->bytes, (std::vector<uint8_t>{9, 8, 7}));
    // The `blob:` URL is replaced by a keyed `data:` URL, while the declared size is kept.
    EXPECT_TRUE((*icon)->url.starts_with("data:image/png;qel-key=")) << (*icon)->url;
    EXPECT_EQ((*icon)->size, (ops::ImageSize{16, 16}));
  });
  with("({icon: 'blob:app/unknown'})", [](JSContext* ctx, JSValueConst v) {
    auto icon = decode_item_icon(ctx, v);
    ASSERT_TRUE(icon && *icon);
    EXPECT_EQ((*icon)->url, "blob:app/unknown");
    EXPECT_EQ((*icon)->bytes, nullptr);
  });
  with("({icon: 'i.png'})", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_item_icon(ctx, v).value()->url, "i.png"); });
}

TEST_F(ImageSourcesTest, SelectionMenus) {
  EXPECT_EQ(menu_of("null").value()->size(), 0u);
  EXPECT_EQ(menu_of("'copy'").value(), std::nullopt);
  // Five of the seven entries survive: 3 is not an object and {} has neither label nor role. The
  // role alone is enough for the fifth entry, and 'x' as a submenu gives an empty one.
  auto items = menu_of("[{label: 'Copy', checked: true}, 3, {}, {type: 'separator'}, {role: 'copy'},"
                       " {label: 'More', submenu: 'x'}, {label: 'Sub', inline: true, submenu: [{label: 'In'}, 1]}]");
  ASSERT_TRUE(items && *items);
  ASSERT_EQ((*items)->size(), 5u);
  const auto& copy = std::get<menus::MenuAction>((**items)[0].item);
  EXPECT_EQ(copy.label, "Copy");
  EXPECT_EQ(copy.checked, 1);
  EXPECT_EQ(copy.shortcut, std::nullopt);
  // No callback list is passed, so no id is handed out.
  EXPECT_EQ(copy.select_callback, 0u);
  EXPECT_TRUE(std::holds_alternative<menus::MenuSeparator>((**items)[1].item));
  EXPECT_EQ(std::get<menus::MenuAction>((**items)[2].item).role, 8);
  EXPECT_TRUE(std::get<menus::MenuSubmenu>((**items)[3].item).items.empty());
  const auto& sub = std::get<menus::MenuSubmenu>((**items)[4].item);
  EXPECT_TRUE(sub.inline_items);
  // The inner 1 is dropped by the same rule as in the top list.
  ASSERT_EQ(sub.items.size(), 1u);
}

TEST_F(ImageSourcesTest, SubmenusStopAt64LevelsAndCyclesEnd) {
  // 64 nested submenus below the top list pass; 65 fail.
  auto nested = [](int levels) {
    // Each pass wraps the list in one more submenu, so the leaf ends at depth `levels`. At 64 the
    // leaf sits at the deepest allowed depth and has no submenu; at 65 the item at depth 64 still
    // has one and fails.
    return "(() => { let m = [{label: 'leaf'}]; for (let i = 0; i < " + std::to_string(levels) +
           "; i++) m = [{label: 'l' + i, submenu: m}]; return m })()";
  };
  EXPECT_TRUE(menu_of(nested(64)).has_value());
  auto deep = menu_of(nested(65));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), kSubmenusTooDeep);
  // The list contains itself, and nothing detects that; the depth climbs from 0 to 64 and the
  // limit stops it.
  auto cyclic = menu_of("(() => { const m = [{label: 'loop'}]; m[0].submenu = m; return m })()");
  ASSERT_FALSE(cyclic);
  EXPECT_EQ(cyclic.error(), kSubmenusTooDeep);
}

}  // namespace
}  // namespace qel_js::ui::image_sources
