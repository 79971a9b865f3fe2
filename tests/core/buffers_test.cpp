/*
 * Checks the growth and shrink rules of GrowableBuffer, the length caps and self-overlapping
 * copies of TextBuffer, the little-endian layout and bounds-checked positional reads of
 * StateBuffer, and the index rules of PointerVector and RingQueue. Each test builds its own
 * objects, so no state passes between tests. Only the last test uses two threads: one pushes into
 * a queue while the test thread pops from it.
 */
#include "core/buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace ifx;

// With a spare of 128, a 10-byte buffer gets a block of 10 + 128 = 138 bytes. A negative size
// empties the buffer and returns nullptr, and the block is freed only when shrinking is asked for.
TEST(GrowableBuffer, ResizeFollowsTheAllocationRule) {
  GrowableBuffer small(128);
  small.Resize(10);
  EXPECT_EQ(small.Allocated(), 138);
  EXPECT_EQ(small.Size(), 10);

  GrowableBuffer large;
  large.Resize(10000);
  EXPECT_EQ(large.Allocated(), 12192);

  EXPECT_EQ(large.Resize(-5), nullptr);
  EXPECT_EQ(large.Size(), 0);
  EXPECT_EQ(large.Allocated(), 12192); // no shrink asked: the block stays
  large.Resize(10000);
  EXPECT_EQ(large.Resize(-5, true), nullptr);
  EXPECT_EQ(large.Allocated(), 0);
}

// Going from 100000 to 90000 bytes keeps the block. Dropping to 1000 bytes falls far enough below
// it that a smaller block replaces it.
TEST(GrowableBuffer, ShrinkReleasesOnlyBelowTheThreshold) {
  GrowableBuffer b;
  b.Resize(100000);
  const int32_t allocated = b.Allocated();
  b.Resize(90000, true); // above the threshold: keeps the block
  EXPECT_EQ(b.Allocated(), allocated);
  b.Resize(1000, true);
  EXPECT_LT(b.Allocated(), allocated);
  EXPECT_EQ(b.Size(), 1000);
}

TEST(TextBuffer, SetFormatInsert) {
  TextBuffer t;
  EXPECT_STREQ(t.Get(), "");
  // The first argument caps the characters written, so "12345" is cut to "123", and a later cap of
  // 2 appends only "xy".
  t.FormatReplace(3, "%d", 12345);
  EXPECT_STREQ(t.Get(), "123");
  EXPECT_EQ(t.GetLength(), 3);
  t.FormatAppend(10, "-%s", "ab");
  EXPECT_STREQ(t.Get(), "123-ab");
  t.FormatAppend(2, "%s", "xyz");
  EXPECT_STREQ(t.Get(), "123-abxy");

  t.Set("hello world");
  // The source points into the buffer's own text, so the copy has to cope with overlapping memory.
  t.Set(t.Get() + 6); // a suffix of its own text
  EXPECT_STREQ(t.Get(), "world");
  t.Set("abcdef", 3);
  EXPECT_STREQ(t.Get(), "abc");
  t.Set(nullptr);
  EXPECT_STREQ(t.Get(), "");

  t.Set("held");
  // Insert keeps the first 2 characters of the old text, adds 3 characters of the new one, then
  // keeps 2 old characters from position 2 on. Zero for all three counts leaves an empty string.
  t.Insert(2, "llo wor", 3, 2); // "he" + "llo" + "ld"
  EXPECT_STREQ(t.Get(), "hellold");
  t.Insert(0, "", 0, 0);
  EXPECT_STREQ(t.Get(), "");
}

TEST(TextBuffer, InsertFromItsOwnTextAndCopy) {
  TextBuffer t("abcd");
  // The inserted text is read from the buffer while the buffer is being rewritten, and all 4 old
  // characters follow it.
  t.Insert(0, t.Get() + 2, 2, 4); // "cd" in front of "abcd"
  EXPECT_STREQ(t.Get(), "cdabcd");
  TextBuffer u;
  u.CopyFrom(t);
  EXPECT_STREQ(u.Get(), "cdabcd");
}

TEST(StateBuffer, LittleEndianValuesAndPositionalReads) {
  StateBuffer s;
  s.AppendU32(0x01020304u);
  s.AppendF32(1.5f);
  s.AppendF64(-2.25);
  // The 16 bytes are 4 + 4 + 8, and the lowest byte of 0x01020304 comes first.
  ASSERT_EQ(s.Size(), 16);
  EXPECT_EQ(s.Data()[0], 0x04);
  EXPECT_EQ(s.Data()[3], 0x01);

  uint32_t u = 0;
  float f = 0;
  double d = 0;
  // Each read returns the position just past what it read, so reads chain. A read that would pass
  // the used size returns -1.
  int32_t pos = s.ReadU32(u, 0);
  pos = s.ReadF32(f, pos);
  pos = s.ReadF64(d, pos);
  EXPECT_EQ(pos, 16);
  EXPECT_EQ(u, 0x01020304u);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -2.25);
  EXPECT_EQ(s.ReadU32(u, pos), -1);
}

TEST(StateBuffer, ReadsOutsideTheUsedSizeFail) {
  StateBuffer s;
  for (int i = 0; i < 3; ++i)
    s.AppendU32(7);
  double d = 42;
  uint32_t u = 42;
  struct Case {
    int32_t pos;
    int32_t expect;
  };
  // A failed read leaves its target untouched.
  EXPECT_EQ(s.ReadF64(d, 8), -1); // 8 + 8 > 12
  EXPECT_EQ(d, 42);
  // Position 8 fits exactly (8 + 4 = 12) but 9 does not. Positions near INT32_MAX must fail rather
  // than wrap around when the length is added.
  for (Case c :
       {Case{-1, -1}, Case{-4, -1}, Case{8, 12}, Case{9, -1}, Case{INT32_MAX - 1, -1}, Case{INT32_MIN, -1}})
    EXPECT_EQ(s.ReadU32(u, c.pos), c.expect) << "pos " << c.pos;
  EXPECT_EQ(s.ReadBytes(&u, -1, 0), -1);
}

TEST(PointerVector, GetAddAndDeleteFromTheEnd) {
  PointerVector<int> v;
  EXPECT_EQ(v.Get(0), nullptr);
  for (int i = 0; i < 5; ++i)
    v.Add(new int(i));
  EXPECT_EQ(v.Count(), 5);
  EXPECT_EQ(*v.Get(4), 4);
  EXPECT_EQ(v.Get(5), nullptr);
  EXPECT_EQ(v.Get(-1), nullptr);
  // Remove hands the pointer back to the caller, who then owns it, and the later elements move
  // down one place.
  int* removed = v.Remove(1);
  EXPECT_EQ(*removed, 1);
  delete removed;
  EXPECT_EQ(*v.Get(1), 2);
  std::vector<int> order;
  v.DeleteAll([&](int* p) {
    order.push_back(*p);
    delete p;
  });
  // DeleteAll visits the elements from the last to the first.
  EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 0}));
  EXPECT_EQ(v.Count(), 0);
}

TEST(RingQueue, OneSpareSlot) {
  // A capacity of 4 accepts exactly 4 records, and a default-constructed queue accepts none.
  RingQueue<int> q(4);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(q.Push(i));
  EXPECT_FALSE(q.Push(99));
  EXPECT_EQ(q.ElementsAvailable(), 4);
  int v = -1;
  EXPECT_TRUE(q.Pop(v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(q.Push(4));
  EXPECT_FALSE(q.Push(5));
  for (int expect = 1; expect <= 4; ++expect) {
    ASSERT_TRUE(q.Pop(v));
    EXPECT_EQ(v, expect);
  }
  EXPECT_FALSE(q.Pop(v));
  RingQueue<int> none;
  EXPECT_FALSE(none.Push(1));
}

// One producer and one consumer share a 512-record queue, and each side yields when the queue is
// full or empty. Both fields are checked, so a record torn between the threads would show.
TEST(RingQueue, TwoThreadsDeliverEverythingInOrder) {
  struct Record {
    int32_t index;
    double value;
  };
  constexpr int kCount = 1000000;
  RingQueue<Record> q(512);
  std::thread producer([&] {
    for (int i = 0; i < kCount;) {
      if (q.Push(Record{i, i * 0.5}))
        ++i;
      else
        std::this_thread::yield();
    }
  });
  int next = 0;
  bool inOrder = true;
  while (next < kCount) {
    Record r;
    if (q.Pop(r)) {
      inOrder &= r.index == next && r.value == next * 0.5;
      ++next;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(q.ElementsAvailable(), 0);
}
