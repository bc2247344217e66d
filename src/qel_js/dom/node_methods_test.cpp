#include "qel_js/dom/node_methods.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qel_js/dom/test_support.h"

namespace qel_js::dom {
namespace {

namespace op = qel_core::messages;
using qel_core::messages::OpRecord;

class NodeMethodsTest : public testing::DomFixture {
 protected:
  // The commands the case queued after the node (2) was created.
  std::vector<OpRecord> queued(const std::string& call) {
    take_ops();
    const std::string result = eval_string("try { " + call + "; 'ok' } catch (e) { e.message }");
    last = result;
    return take_ops();
  }
  std::string last;
  void SetUp() override {
    DomFixture::SetUp();
    run("globalThis.n = element('view');");
  }
};

TEST_F(NodeMethodsTest, RevealDecodesItsOptionsIntoOneRevealCommand) {
  struct Case {
    const char* call;
    op::RevealCommand options;
  };
  const Case cases[] = {
      {"n.reveal()", {op::kRevealStart, op::kRevealNearest, true}},
      {"n.reveal(null)", {op::kRevealStart, op::kRevealNearest, true}},
      {"n.reveal({vertical: 'center', horizontal: 'end'})", {op::kRevealCenter, op::kRevealEnd, true}},
      {"n.reveal({vertical: null, horizontal: 'start', animated: false})", {op::kRevealStart, op::kRevealStart, false}},
      // Only `false` itself turns animation off.
      {"n.reveal({vertical: 'nearest', animated: 0})", {op::kRevealNearest, op::kRevealNearest, true}},
  };
  for (const Case& c : cases) {
    const std::vector<OpRecord> ops = queued(c.call);
    EXPECT_EQ(last, "ok") << c.call;
    ASSERT_EQ(ops.size(), 1u) << c.call;
    EXPECT_EQ(ops[0], (OpRecord{op::ViewCommand{op::ViewCommandKind::Reveal, 2, c.options}})) << c.call;
  }
}

TEST_F(NodeMethodsTest, RevealRefusesOtherValuesAndWordsAndQueuesNothing) {
  for (const char* call : {"n.reveal({vertical: 'top'})", "n.reveal({horizontal: 3})", "n.reveal(5)",
                           "n.reveal('start')"}) {
    EXPECT_TRUE(queued(call).empty()) << call;
    EXPECT_EQ(last, kRevealOptionsMessage) << call;
  }
}

TEST_F(NodeMethodsTest, ScrollToIndexDecodesTheIndexAlignmentAndAnimation) {
  using Index = op::ScrollIndexCommand;
  struct Case {
    const char* call;
    Index options;
  };
  const Case cases[] = {
      {"n.scrollToIndex()", {0, std::nullopt, std::nullopt, true}},
      {"n.scrollToIndex(7)", {0, std::nullopt, std::nullopt, true}},
      {"n.scrollToIndex({index: 500, viewPosition: 0.5})", {500, 0.5f, std::nullopt, true}},
      {"n.scrollToIndex({index: 3.9, viewOffset: -12, animated: false})", {3, std::nullopt, -12.0f, false}},
      {"n.scrollToIndex({index: -3, viewPosition: null})", {0, std::nullopt, std::nullopt, true}},
      {"n.scrollToIndex({index: NaN})", {0, std::nullopt, std::nullopt, true}},
      {"n.scrollToIndex({index: 1e12})", {0xFFFFFFFFu, std::nullopt, std::nullopt, true}},
      // Only a boolean turns animation off.
      {"n.scrollToIndex({index: 2, animated: 0})", {2, std::nullopt, std::nullopt, true}},
  };
  for (const Case& c : cases) {
    const std::vector<OpRecord> ops = queued(c.call);
    EXPECT_EQ(last, "ok") << c.call;
    ASSERT_EQ(ops.size(), 1u) << c.call;
    EXPECT_EQ(ops[0], (OpRecord{op::ViewCommand{op::ViewCommandKind::ScrollToIndex, 2, c.options}})) << c.call;
  }
}

TEST_F(NodeMethodsTest, ScrollToIndexRefusesNumbersOfAnotherTypeAndQueuesNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"n.scrollToIndex({index: '3'})", "qel: scrollToIndex: invalid type: string, expected a number"},
      {"n.scrollToIndex({index: 1, viewPosition: true})",
       "qel: scrollToIndex: invalid type: boolean, expected a number"},
      {"n.scrollToIndex({viewOffset: {}})", "qel: scrollToIndex: invalid type: object, expected a number"},
      {"n.scrollToIndex({get index() { throw new Error('no index'); }})", "no index"},
  };
  for (const auto& [call, message] : cases) {
    EXPECT_TRUE(queued(call).empty()) << call;
    EXPECT_EQ(last, message) << call;
  }
}

// Each measurement draws its own call id and answers a promise.
TEST_F(NodeMethodsTest, MeasureQueuesItsRequestUnderANewCallId) {
  const std::vector<OpRecord> ops = queued("globalThis.p = [n.measure(), n.measureScrollPosition()]");
  EXPECT_EQ(last, "ok");
  ASSERT_EQ(ops.size(), 2u);
  const auto* first = ops[0].get_if<op::ViewCommand>();
  const auto* second = ops[1].get_if<op::ViewCommand>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->kind, op::ViewCommandKind::Measure);
  EXPECT_EQ(second->kind, op::ViewCommandKind::MeasureScrollPosition);
  const auto* a = std::get_if<op::ViewOperand>(&first->data);
  const auto* b = std::get_if<op::ViewOperand>(&second->data);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->value, 0u);
  EXPECT_NE(a->value, b->value);
  EXPECT_EQ(eval_string("String(p[0] instanceof Promise && p[1] instanceof Promise)"), "true");
}

}  // namespace
}  // namespace qel_js::dom
