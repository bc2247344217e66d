// The prop families of images, scroll views, text inputs, shaders, web views
// and videos, screens and sheets, through the op stream: what each stores,
// what it marks and what it queues, with the source grant step before them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "qel_core/access/denied_message.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/prop_forms.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/messages/density_variants.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/url/data_key.h"
#include "qel_util/base64.h"
#include "testing/capturing_logger.h"

namespace qel_core::commands {
namespace {

namespace prop = messages;
namespace values = messages;
using values::PropKind;
using testing::pv;
using testing::record;
using testing::shared;
using testing::sub_pv;

// Script element kinds.
constexpr std::uint8_t kView = 0, kText = 1, kImage = 2, kScroll = 3, kInput = 6, kScreen = 8, kModal = 9,
                       kHeaderItem = 10, kWebView = 13, kVideo = 14, kShader = 17, kShaderTransition = 19;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The signature and header chunk of a 40 x 30 PNG: enough for its size.
const std::string kPng40x30 = "iVBORw0KGgoAAAANSUhEUgAAACgAAAAeCAIAAADRv8uK";

// Only the URL is set here; the other fields of the record keep their defaults. The string is
// moved twice, so a caller that passes a temporary pays for no copy.
prop::PropValue image_src(std::string url) {
  messages::ImageSource source;
  source.url = std::move(url);
  return pv(PropKind::ImageSource, record(std::move(source)));
}

// Each test gets its own dispatcher, so node ids, grants, queued events and warn-once state held
// by the dispatcher start fresh. State held by the process does not, which is why one shader test
// has to reset it by hand.
struct MediaFixture : ::testing::Test {
  qel_testing::CapturingLogger logger;
  Dispatcher d;
  NodeId next = 2;

  // Ids run 2, 4, 6 and so on, and parent 1 is a node the dispatcher already has, since the insert
  // succeeds without the fixture creating it. Passing parent 0 skips the insert and leaves the
  // element detached.
  NodeId make(std::uint8_t kind, NodeId parent = 1) {
    const NodeId id = next;
    next += 2;
    EXPECT_TRUE(d.apply_op({messages::CreateElement{id, kind}}));
    if (parent != 0) {
      EXPECT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, parent, id}}));
    }
    return id;
  }
  // The lookup result is dereferenced without a check, so the id must name a live node. Take the
  // key before a release if it is needed afterwards.
  std::uint32_t key(NodeId id) { return *d.key_of(id); }
  const tree::ElementNode& node(NodeId id) { return d.tree().element(key(id)); }
  // Taking the dirty list does not reset the bits on the elements themselves, so each listed
  // element is zeroed as well. Without that, bits from an earlier op would still be there when the
  // next one is measured.
  void take_marks() {
    for (std::uint32_t k : d.tree_mut().take_dirty_nodes()) d.tree_mut().element_mut(k).dirty = 0;
    (void)d.tree_mut().take_dirty_text_blocks();
  }
  // Marks are cleared before the op and read after it, so the returned bits are those this one
  // prop put on this node. Marks that land on another node, queued events and requests are not in
  // the result and must be checked separately.
  std::uint32_t apply(NodeId id, prop::PropValue v) {
    take_marks();
    OpResult r = d.apply_op({messages::SetNativeProp{id, std::move(v)}});
    EXPECT_TRUE(r) << to_string(r.error());
    return node(id).dirty;
  }
  // Grants as a manifest document gives them.
  void grant(const char* document) {
    // The parse result is dereferenced directly, so the document must be valid JSON. Each call
    // replaces the grants of the whole dispatcher, and tests use that to change the rules between
    // two applies.
    access::GrantScope scope{.main = access::parse_capabilities(*qel_util::json::parse(document)).capabilities};
    // The second argument is the set of read roots, left empty here. A test that needs a granted
    // file path has to call `set_grants` itself with roots that match the document.
    d.set_grants(std::make_shared<const access::GrantScope>(std::move(scope)), {});
  }
  // Lines are matched by their ending, so whatever the logger puts in front of a message does not
  // matter. A text that is a complete message therefore counts how often that message was logged.
  std::size_t logged(std::string_view text) const {
    return static_cast<std::size_t>(std::count_if(logger.lines.begin(), logger.lines.end(),
                                                  [&](const std::string& l) { return l.ends_with(text); }));
  }
  const tree::ImageRecord& image(NodeId id) { return *node(id).extra->image; }
  // The payload is type-erased, so the cast holds only because an image's source slot carries an
  // `ImageSource` record. A cleared source has another alternative in the variant and comes back
  // as null.
  const messages::ImageSource* stored_source(NodeId id) {
    const auto* shared = std::get_if<std::shared_ptr<const void>>(&image(id).source.payload);
    return shared ? static_cast<const messages::ImageSource*>(shared->get()) : nullptr;
  }
};

// ---- The source grant step ------------------------------------------------------

TEST_F(MediaFixture, RefusedFileSourcesReachEachElementAndAreLoggedOnce) {
  // An empty read list names no root, so a local file is refused wherever it lies.
  grant(R"({"fs": {"read": []}})");
  std::vector<NodeId> images;
  for (int i = 0; i < 3; ++i) images.push_back(make(kImage));
  for (NodeId id : images) apply(id, image_src("file:///private/photo.png"));
  // The three elements share one URL. Each must hear of its own failure, so there are three
  // events, while the log tells the same refusal once.
  ASSERT_EQ(d.outgoing_events().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const records::ElementEvent& e = d.outgoing_events()[i];
    EXPECT_EQ(e.target, images[i]);
    EXPECT_EQ(e.kind, records::EventKind::Error);
    // The payload is a variant, and `get_if` with the assertion below turns a wrong payload type
    // into a test failure instead of an exception.
    const auto* fields = std::get_if<records::FieldList>(&e.payload);
    ASSERT_NE(fields, nullptr);
    ASSERT_EQ(fields->fields.size(), 2u) << "exactly message and code";
    EXPECT_EQ(fields->fields[0].key, "message");
    EXPECT_EQ(*fields->find<std::string>("code"), "ERR_ACCESS_DENIED");
    EXPECT_TRUE(fields->find<std::string>("message")->starts_with("the image file:///private/photo.png is not granted"));
    EXPECT_EQ(stored_source(images[i]), nullptr) << "the image is cleared";
  }
  EXPECT_EQ(logged("the image file:///private/photo.png is not granted: a local file is read under "
                   "capabilities.fs.read in qel.json: add a root that holds it"),
            1u);
}

// A web address is tested against the network grant here, as the UI
// thread's loader tests it: a host the grant does not name never reaches
// the loader.
TEST_F(MediaFixture, AWebImageNeedsTheNetworkGrant) {
  grant(R"({"network": {"hosts": ["img.test"]}})");
  const NodeId granted = make(kImage);
  apply(granted, image_src("https://img.test/a.png"));
  EXPECT_TRUE(d.outgoing_events().empty());
  ASSERT_NE(stored_source(granted), nullptr);
  const NodeId refused = make(kImage);
  // The refused host begins with the granted name `img.test` but goes on with `.other.test`, so a
  // test by prefix would let it through. The capitals check a second thing: the message quotes the
  // URL as written but suggests the host in lower case.
  apply(refused, image_src("http://IMG.test.other.test/a.png"));
  ASSERT_EQ(d.outgoing_events().size(), 1u);
  const auto& fields = std::get<records::FieldList>(d.outgoing_events().back().payload);
  EXPECT_EQ(*fields.find<std::string>("message"),
            "the image http://IMG.test.other.test/a.png is not granted: add `img.test.other.test` to "
            "capabilities.network in qel.json");
  EXPECT_EQ(stored_source(refused), nullptr);
}

// Two separate reasons to skip the test: a dispatcher that was never given grants is unrestricted,
// and a source that already carries bytes has no address to check, even under an empty
// capabilities document.
TEST_F(MediaFixture, UnrestrictedGrantsAndDecodedBytesAreNeverTested) {
  const NodeId free = make(kImage);
  apply(free, image_src("file:///private/photo.png"));
  EXPECT_TRUE(d.outgoing_events().empty());
  ASSERT_NE(stored_source(free), nullptr);
  EXPECT_EQ(stored_source(free)->url, "file:///private/photo.png");

  grant("{}");
  const NodeId bytes = make(kImage);
  messages::ImageSource source;
  // This makes a vector of three zero bytes. Their content is never a valid image, which does not
  // matter because only the grant step and the storing are looked at.
  source.bytes = std::make_shared<const std::vector<std::uint8_t>>(3, 0);
  apply(bytes, pv(PropKind::ImageSource, record(source)));
  EXPECT_TRUE(d.outgoing_events().empty());
  EXPECT_NE(stored_source(bytes), nullptr);
}

TEST_F(MediaFixture, AGrantedFileUrlIsRewrittenToItsPath) {
  access::GrantScope scope{.main = access::parse_capabilities(*qel_util::json::parse(R"({"fs": {"read": ["/data"]}})"))
                                       .capabilities};
  d.set_grants(std::make_shared<const access::GrantScope>(std::move(scope)),
               access::ReadRoots{.manifest = {"/data"}, .package = std::nullopt});
  const NodeId id = make(kImage);
  apply(id, image_src("file:///data/photos/a.png"));
  EXPECT_TRUE(d.outgoing_events().empty());
  ASSERT_NE(stored_source(id), nullptr);
  EXPECT_EQ(stored_source(id)->url, "/data/photos/a.png");
  // A plain path without a scheme takes the same check as a `file:` URL, and `/elsewhere` is not
  // under `/data`, so this set queues the first and only event of the test.
  apply(id, image_src("/elsewhere/a.png"));
  EXPECT_EQ(d.outgoing_events().size(), 1u) << "outside the root";
}

// The same sub-kind is judged by a different grant depending on the element: sub-kind 5 is a page
// tested against the web view hosts on one, and a movie tested against the file and network grants
// on the other.
TEST_F(MediaFixture, WebViewAndVideoSourcesTakeTheirOwnChecks) {
  grant(R"({"webview": {"hosts": ["*.example.com"]}, "network": {"hosts": ["cdn.test"]}})");
  const NodeId web = make(kWebView);
  const NodeId video = make(kVideo);
  // Creating the web view may itself queue events, so the count is taken after both elements exist
  // and the loop compares against a running count instead of zero.
  const std::size_t made = d.outgoing_events().size();  // this platform shows no web views
  struct Case {
    NodeId node;
    std::uint8_t sub;
    const char* text;
    const char* refusal;  // null: applied as given
  };
  // The rows pair a passing and a refused value per rule. `docs.example.com` fits `*.example.com`
  // and `other.test` does not; `cdn.test` is in the network list, while the `file:` URLs fail for
  // the video because no read grant is given.
  const Case cases[] = {
      {web, 5, "https://docs.example.com/a", nullptr},
      {web, 5, "https://other.test/", "the web page https://other.test/ is not granted"},
      {web, 8, "https://other.test/base/", "the base URL https://other.test/base/ is not granted"},
      {web, 6, "file:///poster.png", nullptr},  // a poster is a video's only
      {video, 5, "file:///movie.mp4", "the video file:///movie.mp4 is not granted"},
      {video, 6, "file:///poster.png", "the poster file:///poster.png is not granted"},
      {video, 5, "https://cdn.test/movie.mp4", nullptr},
      // A web address needs the network grant.
      {video, 5, "https://other.test/movie.mp4",
       "the video https://other.test/movie.mp4 is not granted: add `other.test` to capabilities.network in qel.json"},
  };
  for (const Case& c : cases) {
    const std::size_t before = d.outgoing_events().size();
    apply(c.node, sub_pv(PropKind::WebViewVideoGroup, c.sub, shared(c.text)));
    if (c.refusal == nullptr) {
      EXPECT_EQ(d.outgoing_events().size(), before) << c.text;
      continue;
    }
    ASSERT_EQ(d.outgoing_events().size(), before + 1) << c.text;
    const auto& fields = std::get<records::FieldList>(d.outgoing_events().back().payload);
    // The refusal is compared as a prefix, so most rows can leave out the advice that follows it.
    // The last row spells it out in full to pin the host that is suggested.
    EXPECT_TRUE(fields.find<std::string>("message")->starts_with(c.refusal)) << *fields.find<std::string>("message");
  }
  EXPECT_GT(d.outgoing_events().size(), made);
}

// A network grant for a host does not imply the right to show web views. Html has no host to test,
// so the refusal names the missing capability itself.
TEST_F(MediaFixture, WithoutTheWebViewGrantHtmlIsRefusedWithTheFixedText) {
  grant(R"({"network": {"hosts": ["example.com"]}})");
  const NodeId web = make(kWebView);
  // Events queued while the element was made are dropped, so that index 0 below is the refusal.
  d.outgoing_events().clear();
  apply(web, sub_pv(PropKind::WebViewVideoGroup, 7, shared("<p>hi</p>")));
  ASSERT_EQ(d.outgoing_events().size(), 1u);
  const auto& fields = std::get<records::FieldList>(d.outgoing_events()[0].payload);
  EXPECT_EQ(*fields.find<std::string>("message"), "web views are not granted: add `webview` to capabilities in qel.json");
  // The html is applied as none: the web view shows nothing.
  const auto& values = node(web).extra->element_record->values;
  // The refused prop still leaves one entry in the record, with an empty payload, so a value set
  // earlier would be overwritten and not stay on show.
  ASSERT_EQ(values.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(values[0].payload));
}

// With `runtimeOrigin` granted, a page on a host outside the list is not refused here. The view is
// noted as a pair of key and node id instead, once however often the prop is set.
TEST_F(MediaFixture, RuntimeOriginWebViewsKeepTheirPageAndAreListedOnce) {
  grant(R"({"webview": {"hosts": ["example.com"], "runtimeOrigin": true}})");
  const NodeId web = make(kWebView);
  d.outgoing_events().clear();
  for (int i = 0; i < 2; ++i) apply(web, sub_pv(PropKind::WebViewVideoGroup, 5, shared("https://elsewhere.test/")));
  EXPECT_TRUE(d.outgoing_events().empty());
  EXPECT_EQ(d.runtime_origin_views(), (std::vector<std::pair<std::uint32_t, NodeId>>{{key(web), web}}));
  // The list must not outlive the node, so releasing the subtree takes the pair out again.
  d.release_removed_subtree(web);
  EXPECT_TRUE(d.runtime_origin_views().empty());
}

// A web view's own origin is stored normalised, and only where the
// application may name origins at run time; a bad or refused origin warns
// once and clears it. One bad navigation pattern drops the whole list.
TEST_F(MediaFixture, AllowedOriginsAndNavigationRulesAreReadBeforeTheyAreStored) {
  const NodeId web = make(kWebView);
  // Finds the record entry by its sub-kind and returns null when that prop was never applied. The
  // pointer goes into the live record, so it is looked up again after each apply and not kept.
  auto stored = [&](std::uint8_t sub) -> const prop::PropValue* {
    for (const prop::PropValue& v : node(web).extra->element_record->values) {
      if (v.sub_kind == sub) return &v;
    }
    return nullptr;
  };
  auto origin = [&]() -> std::string {
    const auto* t = std::get_if<prop::SharedText>(&stored(9)->payload);
    return t && *t ? **t : "<none>";
  };
  const std::string not_granted =
      "`allowOrigin` is not granted: add `\"runtimeOrigin\": true` to capabilities.webview in qel.json";

  // Unrestricted grants take any origin.
  apply(web, sub_pv(PropKind::WebViewVideoGroup, 9, shared("HTTPS://A.example:443/")));
  // Normalising lower-cases the scheme and host, drops the trailing slash and drops port 443,
  // which is the default for https. All four forms are in the one input.
  EXPECT_EQ(origin(), "https://a.example");
  // A path is refused rather than ignored: the view's origin is what the
  // script wrote or nothing.
  for (int i = 0; i < 2; ++i) apply(web, sub_pv(PropKind::WebViewVideoGroup, 9, shared("https://a.example/x")));
  EXPECT_EQ(origin(), "<none>");
  EXPECT_EQ(logged("`allowOrigin`: `https://a.example/x` is not an origin: it has a path, a query or a fragment"), 1u);

  // Replacing the grants does not touch what is already stored; the next apply is what gets
  // judged. The origin is well formed this time, so the refusal comes from the missing
  // `runtimeOrigin` alone.
  grant(R"({"webview": {"hosts": ["example.com"]}})");
  for (int i = 0; i < 2; ++i) apply(web, sub_pv(PropKind::WebViewVideoGroup, 9, shared("https://a.example")));
  EXPECT_EQ(origin(), "<none>");
  EXPECT_EQ(logged(not_granted), 1u);
  grant(R"({"webview": {"hosts": ["example.com"], "runtimeOrigin": true}})");
  apply(web, sub_pv(PropKind::WebViewVideoGroup, 9, shared("http://B.example:8080/")));
  // Port 8080 is not the default for http, so it stays in the origin, while the host is
  // lower-cased and the slash goes.
  EXPECT_EQ(origin(), "http://b.example:8080");

  auto patterns = [](std::initializer_list<const char*> texts) {
    messages::TextList list;
    for (const char* t : texts) list.push_back(shared(t));
    return record(std::move(list));
  };
  // Each pattern is trimmed and lower-cased before it is stored, so ` *.A.com ` becomes `*.a.com`.
  // A port is part of the pattern and is kept.
  apply(web, sub_pv(PropKind::WebViewVideoGroup, 10, patterns({" *.A.com ", "b.org:8443"})));
  const auto* kept = record_of<messages::TextList>(*stored(10));
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ(*(*kept)[0], "*.a.com");
  EXPECT_EQ(*(*kept)[1], "b.org:8443");
  // The first pattern is valid by itself, but `a b` holds a space, and the list is taken as a
  // whole or not at all. The list stored just above is gone too.
  apply(web, sub_pv(PropKind::WebViewVideoGroup, 10, patterns({"*.a.com", "a b"})));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(stored(10)->payload)) << "the whole list is dropped";
  EXPECT_EQ(logged("`allowNavigation`: invalid host pattern `a b`"), 1u);
}

// ---- Images -------------------------------------------------------------------------

TEST_F(MediaFixture, ADataSourceSizesTheLeafAtOnceAndAUrlClearsIt) {
  const NodeId id = make(kImage);
  apply(id, image_src("data:image/png;base64," + kPng40x30));
  ASSERT_NE(stored_source(id), nullptr);
  // The PNG signature is 8 bytes and the header chunk 25: a length of 4, a type of 4, 13 bytes of
  // data and a checksum of 4. Together that is 33, decoded from 44 base64 characters.
  EXPECT_EQ(stored_source(id)->bytes->size(), 33u) << "decoded when set";
  // The long `data:` text is not kept as the URL. A key made from the media type and the decoded
  // bytes takes its place, so equal content gives an equal URL.
  EXPECT_EQ(stored_source(id)->url, url::data_key_url("image/png", *stored_source(id)->bytes));
  EXPECT_EQ(image(id).leaf_size, (std::pair{40.0f, 30.0f}));
  EXPECT_TRUE(d.flags().relayout_needed);
  // The flag is not part of what `apply` clears, so it is lowered here; otherwise the check after
  // the second source would pass on the first one's request.
  d.flags().relayout_needed = false;
  EXPECT_EQ(apply(id, image_src("https://example.com/a.png")), 0x10u);
  // The old 40 by 30 must not survive, or layout would go on using the size of an image that is no
  // longer set.
  EXPECT_EQ(image(id).leaf_size, std::nullopt) << "a URL's size is known once it loads";
  EXPECT_TRUE(d.flags().relayout_needed);
}

TEST_F(MediaFixture, ImageGroupPropsAreStoredAndMarkEveryTime) {
  const NodeId id = make(kImage);
  // A negative blur is raised to 0, yet NaN is stored as it is by the next set. Scroll values
  // differ here: they turn NaN into their lower bound.
  EXPECT_EQ(apply(id, sub_pv(PropKind::ImageGroup, 3, -4.0)), 0x10u);
  EXPECT_EQ(image(id).blur_radius, 0.0f);
  EXPECT_EQ(apply(id, sub_pv(PropKind::ImageGroup, 3, static_cast<double>(kNaN))), 0x10u);
  EXPECT_TRUE(std::isnan(image(id).blur_radius));
  // The second set gives the same 120 and still marks the node, which shows that these props are
  // not compared with the stored value.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(apply(id, sub_pv(PropKind::ImageGroup, 4, 120.0)), 0x10u);
  EXPECT_TRUE(image(id).fade_set);
  // A `data:` placeholder is decoded when it is set.
  messages::ImageSource placeholder;
  // A `data:` URL needs neither a media type nor base64. What follows the comma is the content, so
  // this decodes to the two bytes `h` and `i`.
  placeholder.url = "data:,hi";
  apply(id, sub_pv(PropKind::ImageGroup, 0, record(placeholder)));
  const auto* kept = static_cast<const messages::ImageSource*>(
      std::get<std::shared_ptr<const void>>(image(id).placeholder.payload).get());
  EXPECT_EQ(*kept->bytes, (std::vector<std::uint8_t>{'h', 'i'}));
  // On a view the image props are ignored.
  const NodeId view = make(kView);
  EXPECT_EQ(apply(view, sub_pv(PropKind::ImageGroup, 3, 2.0)), 0u);
  EXPECT_EQ(apply(view, image_src("https://example.com/a.png")), 0u);
}

// ---- Scroll views ---------------------------------------------------------------------

TEST_F(MediaFixture, ScrollValuesAreClampedAsStored) {
  const NodeId id = make(kScroll);
  // The pointer to member lets each row name the setting it expects to change, so one loop covers
  // sub-kinds that write different fields.
  struct Case {
    std::uint8_t sub;
    double given;
    float tree::ScrollSettings::*field;
    float stored;
  };
  // Most rows have a floor of 0 and the two zoom scales a floor of 0.01, which keeps a zoom from
  // being zero. NaN falls to the floor as well. The deceleration rate has no clamp: -2 goes in and
  // stays.
  const Case cases[] = {
      {1, -5, &tree::ScrollSettings::snap_to_interval, 0},
      {1, kNaN, &tree::ScrollSettings::snap_to_interval, 0},
      {8, -1, &tree::ScrollSettings::wheel_line_height, 0},
      {13, -16, &tree::ScrollSettings::scroll_event_throttle, 0},
      {15, 0, &tree::ScrollSettings::minimum_zoom_scale, 0.01f},
      {16, kNaN, &tree::ScrollSettings::maximum_zoom_scale, 0.01f},
      {4, -2, &tree::ScrollSettings::deceleration_rate, -2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply(id, sub_pv(PropKind::ScrollGroup, c.sub, c.given)), 0x8000u) << int(c.sub);
    EXPECT_EQ(tree::node_extra_or_default(node(id)).scroll_settings.get()->*c.field, c.stored) << int(c.sub);
  }
  // The four edges are clamped one by one, so -1 and NaN become 0 while 2 and 4 beside them are
  // kept.
  apply(id, sub_pv(PropKind::ScrollGroup, 10, record(values::EdgeInsets{-1, 2, kNaN, 4})));
  EXPECT_EQ(tree::node_extra_or_default(node(id)).scroll_settings->scrollbar_inset, (std::array<float, 4>{0, 2, 0, 4}));
  apply(id, sub_pv(PropKind::ScrollGroup, 21, 0.0));
  EXPECT_FALSE(tree::node_extra_or_default(node(id)).scroll_settings->refresh_indicator_set);
  // Without a scroll record the group is ignored.
  EXPECT_EQ(apply(make(kView), sub_pv(PropKind::ScrollGroup, 1, 3.0)), 0u);
}

// An offset is an order to scroll and not a state to compare. Setting the same 0, 120 twice
// therefore queues two requests, since the user may have scrolled away in between.
TEST_F(MediaFixture, ContentOffsetQueuesOneScrollRequestPerSet) {
  const NodeId id = make(kScroll);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(apply(id, sub_pv(PropKind::ScrollGroup, 11, record(values::Point{0, 120}))), 0x8000u);
    ASSERT_EQ(d.node_requests().size(), static_cast<std::size_t>(i));
    EXPECT_EQ(d.node_requests().back(),
              (tree::NodeRequest{.node = id, .kind = tree::kRequestScrollTo, .values = {0, 120}}));
  }
  apply(id, sub_pv(PropKind::ScrollGroup, 17, 2.0));
  EXPECT_EQ(d.node_requests().back().kind, tree::kRequestZoomTo);
}

// Layout depends on whether the view can zoom at all. The scales 1 and 3 are set first and the
// flag lowered, so the request seen next comes from sub-kind 20 alone.
TEST_F(MediaFixture, BecomingZoomableMarksTheLayoutNode) {
  const NodeId id = make(kScroll);
  apply(id, sub_pv(PropKind::ScrollGroup, 15, 1.0));
  apply(id, sub_pv(PropKind::ScrollGroup, 16, 3.0));
  d.flags().relayout_needed = false;
  apply(id, sub_pv(PropKind::ScrollGroup, 20, true));
  EXPECT_TRUE(d.flags().relayout_needed) << "zooming became possible";
  d.flags().relayout_needed = false;
  apply(id, sub_pv(PropKind::ScrollGroup, 5, false));
  EXPECT_FALSE(d.flags().relayout_needed);
}

// One prop kind marks different bits according to the element that takes it: a scroll bar setting
// gives 0x20 on a scroll view and 0x200 on an input, and does nothing on a plain view.
TEST_F(MediaFixture, ScrollBarsRefreshingAndBindings) {
  const NodeId scroll = make(kScroll);
  const NodeId input = make(kInput);
  const NodeId view = make(kView);
  EXPECT_EQ(apply(scroll, pv(PropKind::Scrollbar, record(values::ScrollbarSetting{values::ScrollbarHidden{}}))), 0x20u);
  // The scroll view is also listed for a refresh by key, besides its mark. The input gets its
  // setting in its own record instead, as checked below.
  EXPECT_TRUE(d.view_refresh().contains(key(scroll)));
  EXPECT_EQ(apply(input, pv(PropKind::Scrollbar, record(values::ScrollbarSetting{values::ScrollbarHidden{}}))), 0x200u);
  EXPECT_NE(node(input).input()->scrollbar, nullptr);
  EXPECT_EQ(apply(view, pv(PropKind::Scrollbar, record(values::ScrollbarSetting{}))), 0u);
  EXPECT_EQ(apply(scroll, pv(PropKind::Refreshing, true)), 0x40u);
  EXPECT_EQ(apply(scroll, pv(PropKind::Refreshing, true)), 0x40u) << "stored without comparing";
  // The binding is stored as the id of the animated value, here 9, and not as a number read from
  // it.
  EXPECT_EQ(apply(scroll, pv(PropKind::ScrollValue, record(values::AnimatedRef{true, 9}))), 0x20u);
  EXPECT_EQ(tree::node_extra_or_default(node(scroll)).scroll_settings->scroll_value.id, 9u);
  EXPECT_EQ(apply(scroll, pv(PropKind::KeyboardDismissMode, std::int64_t{1})), 0x20u);
  EXPECT_EQ(apply(view, pv(PropKind::KeyboardDismissMode, std::int64_t{1})), 0u);
}

// ---- Text inputs ------------------------------------------------------------------------

TEST_F(MediaFixture, ValueAndDefaultValueSetTheTextOnce) {
  const NodeId id = make(kInput);
  // The result holds two bits, 0x200000 and 0x400. The first also appears when a placeholder is
  // set and goes with the change of the input's text block.
  EXPECT_EQ(apply(id, pv(PropKind::DefaultValue, shared("first"))), 0x200400u);
  EXPECT_EQ(apply(id, pv(PropKind::DefaultValue, shared("second"))), 0u) << "a default applies once";
  EXPECT_EQ(node(id).input()->text, "first");

  const NodeId other = make(kInput);
  // The text was empty already, so nothing is marked, but the set still makes the input
  // controlled. That is why the default that follows is ignored although no text was ever shown.
  EXPECT_EQ(apply(other, pv(PropKind::InputValue, shared(""))), 0u) << "equal to the empty text";
  EXPECT_EQ(apply(other, pv(PropKind::DefaultValue, shared("late"))), 0u) << "but the input is controlled";
  EXPECT_EQ(apply(other, pv(PropKind::InputValue, shared("typed"))), 0x200400u);
  EXPECT_EQ(node(other).input()->text, "typed");
}

TEST_F(MediaFixture, InputSettingsAreStoredUncomparedAndNegatedWhereTheyAreNegatives) {
  const NodeId id = make(kInput);
  // The script's `readonly` is kept as its opposite, `editable`, and `caret` as `caret_hidden`.
  // Code that reads the record has to use the stored sense and not the prop's.
  apply(id, pv(PropKind::Readonly, true));
  EXPECT_EQ(node(id).input()->editable, 0);
  apply(id, pv(PropKind::Caret, false));
  EXPECT_EQ(node(id).input()->caret_hidden, 1);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(apply(id, pv(PropKind::KeyboardType, std::int64_t{3})), 0x200u);
  EXPECT_EQ(apply(id, pv(PropKind::MaxLength, std::int64_t{12})), 0x200u);
  EXPECT_EQ(node(id).input()->max_length, 12u);
  EXPECT_EQ(apply(id, pv(PropKind::Placeholder, shared("name"))), 0x200200u) << "the text block changes too";
  // A selection is queued as a request, with both ends in `words`, where scroll requests use
  // `values`.
  apply(id, pv(PropKind::SelectedRange, record(values::SelectedRange{1, 4})));
  EXPECT_EQ(d.node_requests().back(),
            (tree::NodeRequest{.node = id, .kind = tree::kRequestSelection, .words = {1, 4}}));
}

TEST_F(MediaFixture, InputPropsOnOtherElements) {
  const NodeId view = make(kView);
  EXPECT_EQ(apply(view, pv(PropKind::SelectedRange, record(values::SelectedRange{1, 4}))), 0u);
  EXPECT_TRUE(d.node_requests().empty());
  EXPECT_EQ(apply(view, pv(PropKind::KeyboardType, std::int64_t{3})), 0u);
  // `inputWordB` on a text element lays its text out again, without marks.
  const NodeId text = make(kText);
  // Creating the text element may already have listed its block, so the lists are emptied first.
  // The entry found below then belongs to the word that was set.
  take_marks();
  (void)d.apply_op({messages::SetNativeProp{text, pv(PropKind::InputWordB, std::int64_t{5})}});
  EXPECT_EQ(node(text).dirty, 0u);
  EXPECT_EQ(d.tree().dirty_text_blocks(), std::vector<std::uint32_t>{key(text)});
  // Emptied once more, because an entry left from the first set would hide whether the equal one
  // added its own.
  take_marks();
  (void)d.apply_op({messages::SetNativeProp{text, pv(PropKind::InputWordB, std::int64_t{5})}});
  EXPECT_TRUE(d.tree().dirty_text_blocks().empty()) << "an equal word changes nothing";
}

// ---- Shaders -----------------------------------------------------------------------------

TEST_F(MediaFixture, AShaderPropOnAViewIsLoggedAndIgnored) {
  const NodeId view = make(kView);
  EXPECT_EQ(apply(view, pv(PropKind::Paused, true)), 0u);
  EXPECT_EQ(logged("shader props are a `<Shader>`'s; node " + std::to_string(view) + " is not one"), 1u);
}

TEST_F(MediaFixture, ATransitionToANewValueQueuesItsLength) {
  const NodeId id = make(kShaderTransition);
  // Node events pile up over the whole test, so the list is filtered by kind and by node and
  // returned in the order in which the transitions started.
  auto transitions = [&] {
    std::vector<std::uint64_t> out;
    for (const tree::NodeEvent& e : d.node_events().events()) {
      if (e.kind == tree::kNodeEventShaderTransition && e.node == id) out.push_back(e.word);
    }
    return out;
  };
  apply(id, pv(PropKind::TransitionValue, shared("a")));
  EXPECT_TRUE(transitions().empty()) << "the first value is shown without a transition";
  EXPECT_NE(apply(id, pv(PropKind::TransitionValue, shared("b"))), 0xFFFFFFFFu);
  // No duration was given, so the length is the default 300 ms, which in nanoseconds fits the low
  // half of the word.
  EXPECT_EQ(transitions(), (std::vector<std::uint64_t>{300'000'000})) << "300 ms";
  apply(id, pv(PropKind::Duration, 1500.0));
  apply(id, pv(PropKind::TransitionValue, shared("c")));
  // The word carries whole seconds in its upper 32 bits and the remaining nanoseconds in the lower
  // 32. 1500 ms is 1 second and 500,000,000 ns. Reading the word as one nanosecond count would
  // give a wrong length from 1 second on.
  EXPECT_EQ(transitions().back(), (std::uint64_t{1} << 32) | 500'000'000u);
  // Each start also asks the view to capture the children it shows, ahead
  // of the frame's own updates.
  std::vector<std::string> captures;
  for (const records::ViewUpdate& u : d.tree().commit_marks().pre_frame_updates) {
    const auto* c = u.get_if<records::CaptureChildren>();
    ASSERT_NE(c, nullptr);
    captures.push_back(std::to_string(c->node) + " " + std::to_string(c->seconds) + "s " +
                       std::to_string(c->nanoseconds) + "ns");
  }
  const std::string node_text = std::to_string(id);
  // Two captures for three values: the first value starts no transition and so needs no picture of
  // the old children. The lengths are the same as in the node events.
  EXPECT_EQ(captures, (std::vector<std::string>{node_text + " 0s 300000000ns", node_text + " 1s 500000000ns"}));
  // Without a program of its own a transition draws the built-in one.
  ASSERT_TRUE(node(id).extra->shader->bound);
  EXPECT_TRUE(node(id).extra->shader->bound->program->built_in);
}

TEST_F(MediaFixture, ShaderSourcesCompileOnceAndUnchangedShadersMarkNothing) {
  const NodeId id = make(kShader);
  apply(id, pv(PropKind::Source, shared("void main() {}")));
  // This test sets no compiler, so the source cannot become a program. The failure is logged with
  // the node's id in front of the fixed text.
  EXPECT_EQ(logged("the shader of node " + std::to_string(id) + ": " + std::string(kNoShaderCompiler)), 1u);
  // The same source again neither marks the node nor compiles: the count stays at 1 even though
  // the first attempt gave no program.
  EXPECT_EQ(apply(id, pv(PropKind::Source, shared("void main() {}"))), 0u);
  EXPECT_EQ(d.shader_cache().compiles(), 1u);
  // The offset is stored, clamped from -3 to 0, although nothing is marked. It is there if a
  // program is set later.
  EXPECT_EQ(apply(id, pv(PropKind::MaxSampleOffset, -3.0)), 0u) << "no program: nothing is drawn";
  EXPECT_EQ(node(id).extra->shader->max_sample_offset, 0.0f);
  apply(id, pv(PropKind::MaxSampleOffset, static_cast<double>(kNaN)));
  EXPECT_EQ(node(id).extra->shader->max_sample_offset, 0.0f);

  // With a program, a rebuild that changes nothing marks nothing.
  const NodeId with_program = make(kShader);
  // An empty program is enough to bind the shader, and setting it directly goes round the
  // compiler.
  auto program = std::make_shared<const tree::ShaderProgram>();
  EXPECT_EQ(apply(with_program, pv(PropKind::ShaderProgram, std::shared_ptr<const void>(program))), 0x80000u);
  // Paused is false to begin with, so the rebuilt shader equals the bound one and no mark is made.
  // Setting it to true does change the result and marks 0x80000.
  EXPECT_EQ(apply(with_program, pv(PropKind::Paused, false)), 0u);
  EXPECT_EQ(apply(with_program, pv(PropKind::Paused, true)), 0x80000u);
  // A uniform can refer to an animated value by id, here 4, instead of holding a number. That adds
  // the bit 0x80 to the usual 0x80000.
  values::UniformList uniforms{{shared("t"), {.form = values::UniformValue::Form::Animated, .animated = 4}}};
  EXPECT_EQ(apply(with_program, pv(PropKind::Uniforms, record(uniforms))), 0x80080u) << "now it reads a value";
}

TEST_F(MediaFixture, RenderScaleCountsOnlyForAPlainShader) {
  const NodeId plain = make(kShader);
  // Kind 18 lies between the plain shader and the transition. It gets the same program and the
  // same scale of 0.25, yet its bound scale stays at 1, so the element kind alone decides.
  const NodeId effect = make(kShader + 1);
  auto program = std::shared_ptr<const void>(std::make_shared<const tree::ShaderProgram>());
  for (NodeId id : {plain, effect}) {
    apply(id, pv(PropKind::ShaderProgram, program));
    apply(id, pv(PropKind::RenderScale, 0.25));
  }
  EXPECT_EQ(node(plain).extra->shader->bound->render_scale, 0.25f);
  EXPECT_EQ(node(effect).extra->shader->bound->render_scale, 1.0f);
}

TEST_F(MediaFixture, UniformsArePackedIntoTheProgramsStructAndEachRefusalIsWarnedOnce) {
  const NodeId id = make(kShader);
  auto layout = std::make_shared<paint::ShaderLayout>();
  // The last number of each member is its byte offset. Three floats fill bytes 0 to 11 and `time`
  // starts at 12, which gives the size of 16 bytes, or four 32-bit words.
  layout->members = {{paint::UniformKind::Vec3f, 0, shared("tint"), 0},
                     {paint::UniformKind::F32, 0, shared("time"), 12}};
  layout->size = 16;
  auto program = std::make_shared<const tree::ShaderProgram>(tree::ShaderProgram{.layout = layout});
  apply(id, pv(PropKind::ShaderProgram, std::shared_ptr<const void>(program)));
  using Form = values::UniformValue::Form;
  // `speed` is left out of the layout, so it is refused on each apply, while `time` varies so that
  // the second apply has to pack again.
  auto uniforms = [&](float time) {
    return values::UniformList{{shared("tint"), {.form = Form::Color, .color = 0x336699FF}},
                               {shared("time"), {.form = Form::Number, .number = time}},
                               {shared("speed"), {.form = Form::Number, .number = 2}}};
  };
  apply(id, pv(PropKind::Uniforms, record(uniforms(1.5f))));
  apply(id, pv(PropKind::Uniforms, record(uniforms(2.5f))));
  const paint::UniformBlock& block = node(id).extra->shader->bound->block;
  ASSERT_EQ(block.words.size(), 4u);
  // The colour's channels become fractions of 255: 0x33 is 51, which gives 0.2, and 0x99 is 153,
  // which gives 0.6. The alpha of 0xFF has no place in a three-part vector, and the next word
  // belongs to `time`.
  EXPECT_FLOAT_EQ(std::bit_cast<float>(block.words[0]), 0.2f);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(block.words[2]), 0.6f);
  EXPECT_EQ(std::bit_cast<float>(block.words[3]), 2.5f) << "the latest value is packed";
  EXPECT_EQ(logged("uniform `speed`: `struct Uniforms` has no such member"), 1u) << "told once, not per apply";
}

TEST_F(MediaFixture, ACrossFadeAsksForTheCompilerWhichWarnsOncePerProcess) {
  // This warning is kept per process and not per dispatcher. Other tests here make transitions too
  // and could have used it up, so without the reset the count would depend on which tests ran
  // before.
  reset_shader_compiler_warning_for_testing();
  for (int i = 0; i < 2; ++i) {
    const NodeId id = make(kShaderTransition);
    apply(id, pv(PropKind::TransitionValue, shared("a")));
    ASSERT_TRUE(node(id).extra->shader->bound);
    EXPECT_TRUE(node(id).extra->shader->bound->program->built_in) << "it falls back to the built-in cross-fade";
  }
  EXPECT_EQ(logged(std::string(kNoCompilerForCrossFade)), 1u);
  // Asking for the compiler a second time gives null again, and the check after it shows that the
  // question adds no further warning.
  EXPECT_EQ(shader_compiler(), nullptr);
  EXPECT_EQ(logged(std::string(kNoCompilerForCrossFade)), 1u);
}

struct PageFixture : MediaFixture {
  NodeId screen = 0;
  void SetUp() override {
    // Set-up runs before each test body, so the compiler is in place before a source is compiled.
    // The screen is made here and not in an initialiser, because `make` holds test expectations.
    screen = make(kScreen);
    d.shader_cache().set_compiler([](std::string_view source) -> CompileResult {
      if (source.starts_with("bad")) return std::string("a syntax error");
      return std::make_shared<const tree::ShaderProgram>(
          tree::ShaderProgram{.source = std::make_shared<const std::string>(source)});
    });
  }
  prop::PropValue page_shader(const char* source, std::optional<float> duration) {
    return pv(PropKind::TransitionShader, record(values::TransitionShader{shared(source), {}, duration}));
  }
  const tree::PageTransition& stored() { return node(screen).screen()->transition; }
};

// A missing length and a negative one are different cases: none given means 350 ms, while -5
// becomes 0 and still keeps its shader.
TEST_F(PageFixture, PageTransitionsTakeTheirLengthOr350Milliseconds) {
  apply(screen, page_shader("fade", std::nullopt));
  EXPECT_EQ(stored().seconds, 0u);
  EXPECT_EQ(stored().nanoseconds, 350'000'000u);
  apply(screen, page_shader("fade", -5.0f));
  EXPECT_EQ(stored().nanoseconds, 0u) << "a negative length is none";
  ASSERT_TRUE(stored().shader);
  // The source starts with `bad`, so the compile fails. The shader from the call before is removed
  // with it, and the screen does not go on with an old transition.
  apply(screen, page_shader("bad one", 10.0f));
  EXPECT_FALSE(stored().shader) << "a failed compile leaves no transition";
  const NodeId view = make(kView);
  apply(view, page_shader("fade", 10.0f));
  EXPECT_EQ(logged("`transitionShader` is a page's or a dialog's; node " + std::to_string(view) + " is neither"), 1u);
}

TEST_F(MediaFixture, ThisBuildWarnsOfItsMissingCompilerOncePerApplication) {
  const NodeId a = make(kScreen);
  const NodeId b = make(kModal);
  // Screens and modals both take this prop. Two nodes and one repeat make three failed sets, but
  // the missing compiler is told once for the dispatcher.
  for (NodeId id : {a, b, a}) {
    apply(id, pv(PropKind::TransitionShader, record(values::TransitionShader{shared("src"), {}, std::nullopt})));
    EXPECT_FALSE(node(id).screen()->transition.shader);
  }
  EXPECT_EQ(logged(std::string(kNoShaderCompiler)), 1u);
}

// The cache holds 64 entries. The next new source empties all of it before going in, so the size
// falls to 1 and the earlier sources would have to be compiled again. No entry is ranked by age or
// use.
TEST_F(MediaFixture, AFullShaderCacheIsEmptiedBeforeTheNextEntry) {
  ShaderCache& cache = d.shader_cache();
  for (int i = 0; i < 64; ++i) (void)cache.compile_cached("shader " + std::to_string(i));
  EXPECT_EQ(cache.size(), 64u);
  (void)cache.compile_cached("shader 3");
  // The count of compiles stays at 64 while a source already held is asked for, so a look-up does
  // not touch the limit.
  EXPECT_EQ(cache.compiles(), 64u) << "a hit";
  (void)cache.compile_cached("one more");
  EXPECT_EQ(cache.size(), 1u);
}

// ---- Web views and videos -----------------------------------------------------------------

TEST_F(MediaFixture, MediaNumbersAreClampedAsTheRecordKeepsThem) {
  const NodeId video = make(kVideo);
  // The -1.0 for a missing entry cannot pass for a result, because the expected values in the
  // cases are all 0 or more.
  auto stored = [&](std::uint8_t sub) {
    for (const prop::PropValue& v : node(video).extra->element_record->values) {
      if (v.sub_kind == sub) return std::get<double>(v.payload);
    }
    return -1.0;
  };
  struct Case {
    std::uint8_t sub;
    double given, kept;
  };
  // Sub-kind 23 is held between 0 and 1, so 1.5 becomes 1. Sub-kind 24 has a floor of 0 and lets
  // 1.5 through. Sub-kind 28 has a floor of 16, so 5 is raised and 250 is kept.
  for (const Case& c : {Case{23, 1.5, 1}, Case{23, -1, 0}, Case{24, -2, 0}, Case{24, 1.5, 1.5}, Case{28, 5, 16},
                        Case{28, 250, 250}}) {
    EXPECT_EQ(apply(video, sub_pv(PropKind::WebViewVideoGroup, c.sub, c.given)), 0x4000u);
    EXPECT_EQ(stored(c.sub), c.kept) << int(c.sub) << " " << c.given;
  }
}

// ---- Screens, sheets and header slots ------------------------------------------------------

TEST_F(MediaFixture, ScreenOptionsAreStoredUncomparedAndResetTheCounter) {
  const NodeId id = make(kScreen);
  for (int i = 0; i < 2; ++i) {
    // The counter is set to 7 by hand in each round, since a reset to 0 could not be seen if it
    // were 0 already. The second round uses the same title and shows that equal options reset it
    // too.
    d.tree_mut().element_mut(key(id)).screen()->options_counter = 7;
    EXPECT_EQ(apply(id, sub_pv(PropKind::ScreenGroup, 0, shared("Home"))), 0x1000u);
    EXPECT_EQ(node(id).screen()->options_counter, 0u);
  }
  EXPECT_EQ(*node(id).screen()->texts[0], "Home");
  apply(id, sub_pv(PropKind::ScreenGroup, 18, false));
  EXPECT_EQ(node(id).screen()->bytes[18], 1) << "popOnBack false blocks going back";
  apply(id, sub_pv(PropKind::ScreenGroup, 20, shared("hero")));
  apply(id, sub_pv(PropKind::ScreenGroup, 20, shared("hero")));
  // Set twice, the node is listed once, and an empty value takes it out again, so the list holds
  // the screens that have this option now.
  EXPECT_EQ(d.zoom_transitions(), std::vector<NodeId>{id});
  apply(id, sub_pv(PropKind::ScreenGroup, 20, std::monostate{}));
  EXPECT_TRUE(d.zoom_transitions().empty());
  EXPECT_EQ(apply(make(kView), sub_pv(PropKind::ScreenGroup, 0, shared("x"))), 0u);
}

// Neither option marks the node in the usual way. Both go into lists on the dispatcher, which must
// hold a node at most once and drop it when the option is taken back.
TEST_F(MediaFixture, StatusBarsWaitForPresentationOnceAndOrientationsListMasks) {
  const NodeId id = make(kScreen);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(apply(id, sub_pv(PropKind::ScreenGroup, 21, record(values::StatusBarSettings{1, 0, 2}))), 0u);
  }
  EXPECT_EQ(d.pending_status_bars(), std::vector<NodeId>{id});
  // The record does not hold the numbers as given: 1, 0, 2 goes in and 2, 1, 0 is stored. Code
  // that reads the array must not compare it with the script's values.
  EXPECT_EQ(node(id).screen()->status_bar, (std::array<std::uint8_t, 3>{2, 1, 0}));
  apply(id, sub_pv(PropKind::ScreenGroup, 21, std::monostate{}));
  EXPECT_TRUE(d.pending_status_bars().empty());

  apply(id, sub_pv(PropKind::ScreenGroup, 22, std::int64_t{0}));
  EXPECT_TRUE(d.orientations().empty()) << "no restriction to lift";
  apply(id, sub_pv(PropKind::ScreenGroup, 22, std::int64_t{3}));
  apply(id, sub_pv(PropKind::ScreenGroup, 22, std::int64_t{4}));
  // The second mask replaces the first in the node's one entry, so 3 gives way to 4. A mask of 0
  // means no restriction and removes the entry, or adds none when there was none.
  EXPECT_EQ(d.orientations(), (std::vector<std::pair<NodeId, std::uint8_t>>{{id, 4}}));
  apply(id, sub_pv(PropKind::ScreenGroup, 22, std::int64_t{0}));
  EXPECT_TRUE(d.orientations().empty());
}

TEST_F(MediaFixture, SheetOptionsAndHeaderSlots) {
  const NodeId modal = make(kModal);
  EXPECT_EQ(apply(modal, sub_pv(PropKind::SheetGroup, 7, true)), 0u) << "autoFocus marks nothing";
  EXPECT_EQ(node(modal).screen()->sheet[7], 0u) << "stored negated";
  EXPECT_EQ(apply(modal, sub_pv(PropKind::SheetGroup, 4, false)), 0x2000u);
  // A prop of the screen group is accepted on a modal as well, and here it marks 0x2000, the bit
  // that the sheet option above marks.
  EXPECT_EQ(apply(modal, sub_pv(PropKind::ScreenGroup, 19, std::int64_t{2})), 0x2000u);
  EXPECT_EQ(node(modal).screen()->modal_animation, 2);

  // Made with parent 0, the item has no screen above it. The slot is still stored, but there is no
  // header to mark.
  const NodeId alone = make(kHeaderItem, 0);
  EXPECT_EQ(apply(alone, pv(PropKind::HeaderSlot, std::int64_t{1})), 0u);
  EXPECT_EQ(node(alone).screen()->header_slot, 1);
  const NodeId screen = make(kScreen);
  const NodeId item = make(kHeaderItem, screen);
  // The marks of the insert are cleared first, because adding the item may mark the screen too.
  // The mark of interest lies on the parent, so the screen is read and not the item.
  take_marks();
  (void)d.apply_op({messages::SetNativeProp{item, pv(PropKind::HeaderSlot, std::int64_t{2})}});
  EXPECT_EQ(node(screen).dirty, 0x1000u) << "the screen's header changes";
}

// ---- Bookkeeping, lists of nodes and unrouted kinds ------------------------------------------

TEST_F(MediaFixture, HitSlopListsANodeOnceAndAReleaseTakesItOut) {
  const NodeId a = make(kView);
  const NodeId b = make(kView);
  // A hundred different values give one entry, because the list records which nodes changed and
  // not what they were set to. The keys come out in the order of first change.
  for (int i = 0; i < 100; ++i) apply(a, pv(PropKind::HitSlop, static_cast<double>(i)));
  apply(b, pv(PropKind::HitSlop, 1.0));
  EXPECT_EQ(d.hit_slop_changed().keys(), (std::vector<std::uint32_t>{key(a), key(b)}));
  // The key of `b` is read while both nodes are alive, so the check after the release compares
  // with a value that does not depend on a later look-up.
  const std::uint32_t b_key = key(b);
  ASSERT_TRUE(d.release_removed_subtree(a));
  EXPECT_EQ(d.hit_slop_changed().keys(), std::vector<std::uint32_t>{b_key});
}

TEST_F(MediaFixture, CapturedKeysAreComparedByContent) {
  const NodeId id = make(kView);
  // Each call builds a new record and a new key list, so equal captures never share a pointer. A
  // comparison by address would report a change each time.
  auto capture = [](std::uint8_t code, bool shift) {
    values::KeyCapture c{.code = code};
    if (code == 2) {
      c.keys = std::make_shared<const std::vector<input::Keystroke>>(
          std::vector<input::Keystroke>{{.shift = shift}, {.ctrl = true}});
    }
    return pv(PropKind::CaptureKeys, record(c));
  };
  EXPECT_EQ(apply(id, capture(1, false)), 0x800u);
  d.flags().key_capture_changed = false;
  EXPECT_EQ(apply(id, capture(2, false)), 0x800u);
  EXPECT_TRUE(d.flags().key_capture_changed);
  d.flags().key_capture_changed = false;
  // Equal content must leave the global flag down as well as the node's marks, which is why the
  // flag was lowered just before.
  EXPECT_EQ(apply(id, capture(2, false)), 0u) << "a new record with the same keys";
  EXPECT_FALSE(d.flags().key_capture_changed);
  // One modifier on the first of two keystrokes differs, which is enough to count as a change.
  EXPECT_EQ(apply(id, capture(2, true)), 0x800u);
}

TEST_F(MediaFixture, NodeSetFlagsAndSharedTransitions) {
  const NodeId id = make(kView);
  apply(id, pv(PropKind::NodeSetFlag, true));
  // This set is looked up by node id, while the shared transitions below are looked up by the tree
  // key. The two numbers are not interchangeable.
  EXPECT_TRUE(d.parent_corner_nodes().contains(id));
  apply(id, pv(PropKind::NodeSetFlag, false));
  EXPECT_FALSE(d.parent_corner_nodes().contains(id));
  apply(id, pv(PropKind::SharedTransition, record(values::TransitionSpec{})));
  EXPECT_TRUE(d.shared_transitions().at(key(id)).partnered);
  // An empty value removes the entry at once. The expectation's own text gives the condition: no
  // running transition still holds it.
  apply(id, pv(PropKind::SharedTransition, std::monostate{}));
  EXPECT_FALSE(d.shared_transitions().contains(key(id))) << "no running transition holds it";
}

TEST_F(MediaFixture, AKindWithoutACaseIsWarnedOfOnce) {
  const NodeId id = make(kView);
  auto unknown = [] {
    prop::PropValue v;
    // The number is written straight into the value, past the `PropKind` names, to get a kind that
    // the dispatcher has no case for.
    v.kind = 200;
    return v;
  };
  for (int i = 0; i < 3; ++i) apply(id, unknown());
  EXPECT_EQ(logged("prop kind 200 has no case yet; it is ignored"), 1u);
  // A prop that does not fit its element is not such a kind.
  apply(id, sub_pv(PropKind::ScrollGroup, 1, 2.0));
  // This searches within the lines and not at their ends, since it has to show that no logged line
  // speaks of the ignored scroll prop, however the line might finish.
  EXPECT_EQ(logger.lines.end(), std::find_if(logger.lines.begin(), logger.lines.end(),
                                             [](const std::string& l) { return l.find("kind 25") != std::string::npos; }));
}

}  // namespace
}  // namespace qel_core::commands
