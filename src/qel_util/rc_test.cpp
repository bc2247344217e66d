/*
 * Checks when counted objects die and what weak references see of it. Node, Derived and Watched
 * add one to a counter owned by the test in their destructors, so a missed or doubled delete shows
 * as a wrong number. The counters are declared before the references, so they outlive the last
 * destructor that writes to them.
 */
#include "qel_util/rc.h"

#include <gtest/gtest.h>

namespace qel_util {
namespace {

struct Node : RcCounted {
  explicit Node(int* deleted, int value = 0) : deleted(deleted), value(value) {}
  ~Node() { ++*deleted; }
  int* deleted;
  int value;
};

// The virtual destructor is what lets Rc<Base> delete a Derived, since release() calls delete on a
// Base pointer.
struct Base : RcCounted {
  virtual ~Base() = default;
  virtual int kind() const { return 0; }
};

struct Derived : Base {
  explicit Derived(int* deleted) : deleted(deleted) {}
  ~Derived() override { ++*deleted; }
  int kind() const override { return 1; }
  int* deleted;
};

TEST(Rc, CountsCopiesAndDeletesWithTheLastOne) {
  int deleted = 0;
  Rc<Node> a = Rc<Node>::make(&deleted, 5);
  EXPECT_EQ(a.use_count(), 1u);
  EXPECT_EQ(a->value, 5);
  {
    Rc<Node> b = a;
    EXPECT_EQ(a.use_count(), 2u);
    EXPECT_EQ(b, a);
    Rc<Node> c = std::move(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(b.use_count(), 0u);
    EXPECT_EQ(c.use_count(), 2u);
  }
  EXPECT_EQ(a.use_count(), 1u);
  EXPECT_EQ(deleted, 0);
  a.reset();
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(a);
}

TEST(Rc, AssignmentReleasesTheOldObject) {
  int deleted_first = 0, deleted_second = 0;
  Rc<Node> a = Rc<Node>::make(&deleted_first);
  Rc<Node> b = Rc<Node>::make(&deleted_second);
  // The by-value parameter takes a second reference to b's object, swaps with a, and releases the
  // first object as it dies.
  a = b;
  EXPECT_EQ(deleted_first, 1);
  EXPECT_EQ(b.use_count(), 2u);
  a = a;  // self-assignment keeps the count
  EXPECT_EQ(b.use_count(), 2u);
  a = nullptr;
  EXPECT_EQ(b.use_count(), 1u);
  // The parameter empties b, then the swap hands the pointer back, so the count stays at 1.
  b = std::move(b);
  EXPECT_EQ(deleted_second, 0);
}

TEST(Rc, TheCountLivesInTheObject) {
  int deleted = 0;
  Rc<Node> a = Rc<Node>::make(&deleted);
  Rc<Node> again(a.get());  // a second Rc from the raw pointer shares the count
  EXPECT_EQ(a.use_count(), 2u);
  // Copying the object itself does not copy its count.
  Node copy = *a;
  EXPECT_EQ(copy.rc_count(), 0u);
  copy.deleted = &deleted;
  a.reset();
  again.reset();
  // The stack copy raises the counter too, but only when the scope ends, after this check.
  EXPECT_EQ(deleted, 1);
}

TEST(Rc, ConvertsToABaseAndDeletesThroughIt) {
  int deleted = 0;
  {
    Rc<Derived> d = Rc<Derived>::make(&deleted);
    Rc<Base> copied = d;
    EXPECT_EQ(d.use_count(), 2u);
    EXPECT_EQ(copied->kind(), 1);
    // Moving between types hands the pointer over through leak(), so the count stays at 2: copied
    // and moved.
    Rc<Base> moved = std::move(d);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(moved.use_count(), 2u);
    copied.reset();
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);  // the derived destructor ran through Rc<Base>
}


struct Watched : RcWeakCounted {
  explicit Watched(int* deleted) : deleted(deleted) {}
  // When this body runs the count is 0 but the life mark still says alive, since the base
  // destructor clears it later; lock() refuses on the count alone.
  ~Watched() {
    ++*deleted;
    // A weak reference looked at while the object goes must not revive it.
    if (self) *locked_in_destructor = static_cast<bool>(self->lock());
  }
  int* deleted;
  const WeakRc<Watched>* self = nullptr;
  bool* locked_in_destructor = nullptr;
};

TEST(WeakRc, LocksWhileTheObjectLivesAndNeverAfter) {
  int deleted = 0;
  Rc<Watched> strong = Rc<Watched>::make(&deleted);
  const WeakRc<Watched> weak(strong);
  const WeakRc<Watched> second(strong.get());
  EXPECT_EQ(strong.use_count(), 1u) << "weak references do not count";
  {
    Rc<Watched> locked = weak.lock();
    EXPECT_EQ(locked, strong);
    EXPECT_EQ(strong.use_count(), 2u);
  }
  EXPECT_TRUE(weak.refers_to(strong.get()));
  EXPECT_FALSE(weak.refers_to(nullptr));
  // Starts true so that the later check proves the destructor wrote false.
  bool locked_in_destructor = true;
  strong->self = &weak;
  strong->locked_in_destructor = &locked_in_destructor;
  strong.reset();
  EXPECT_EQ(deleted, 1) << "freed once";
  EXPECT_FALSE(locked_in_destructor) << "the destructor found nothing to lock";
  // The mark outlives the object, and alive() reads it before p_, so the freed object is not
  // touched.
  EXPECT_FALSE(weak.alive());
  EXPECT_FALSE(second.alive());
  EXPECT_FALSE(weak.lock());
  EXPECT_FALSE(WeakRc<Watched>().lock());
}

TEST(WeakRc, ACopiedObjectHasALifeOfItsOwn) {
  int deleted = 0;
  Rc<Watched> first = Rc<Watched>::make(&deleted);
  const WeakRc<Watched> weak(first);
  // Copying leaves life_ empty in the new object, which gets its own mark from its first WeakRc.
  Rc<Watched> copy = Rc<Watched>::make(*first);
  first.reset();
  EXPECT_FALSE(weak.alive());
  const WeakRc<Watched> of_copy(copy);
  EXPECT_TRUE(of_copy.alive()) << "the copy's references do not share the first one's mark";
}

}  // namespace
}  // namespace qel_util
