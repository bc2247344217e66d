#include "qel_js/dom/node_methods.h"

#include <gtest/gtest.h>

#include <string>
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
