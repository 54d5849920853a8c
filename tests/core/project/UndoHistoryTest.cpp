/*
 * Exercises a bounded history of string states. Recording appends to the past, while undo and redo
 * take the current state and trade it for a stored one. Both lists keep their latest entry last,
 * so stepping back and forth works on their ends. The tests watch past() and future() to see when
 * old states drop out and when redo survives.
 */
#include "core/project/UndoHistory.h"

#include <gtest/gtest.h>

#include <string>

using kestrine::UndoHistory;
using History = UndoHistory<std::string>;
using List = std::vector<std::string>;

TEST(UndoHistory, KeepsTheNewestStatesUpToItsLimit)
{
    History h(2);
    h.record("a");
    h.record("b");
    // The limit is 2, so this third state pushes out the oldest one, "a".
    h.record("c");
    EXPECT_EQ(h.past(), (List{"b", "c"}));

    EXPECT_EQ(h.undo("d"), "c");
    EXPECT_EQ(h.past(), List{"b"});
    EXPECT_EQ(h.future(), List{"d"});

    EXPECT_EQ(h.redo("c"), "d");
    EXPECT_EQ(h.past(), (List{"b", "c"}));
    EXPECT_TRUE(h.future().empty());
    EXPECT_FALSE(h.canRedo());

    // Undo everything and redo it all: the past comes back without ever outgrowing the limit.
    EXPECT_EQ(h.undo("d"), "c");
    EXPECT_EQ(h.undo("c"), "b");
    // With no past left, "b" is not stored either: the future below still holds just "d" and "c".
    EXPECT_EQ(h.undo("b"), std::nullopt);
    EXPECT_EQ(h.future(), (List{"d", "c"}));
    EXPECT_EQ(h.redo("b"), "c");
    EXPECT_EQ(h.redo("c"), "d");
    EXPECT_EQ(h.past(), (List{"b", "c"}));
}

TEST(UndoHistory, ANewStepClearsRedoButRepeatingTheLastStateDoesNot)
{
    History h(200);
    h.record("a");
    h.record("b");
    EXPECT_EQ(h.undo("c"), "b");
    EXPECT_EQ(h.future(), List{"c"});

    h.record("a"); // equals the newest past state
    EXPECT_EQ(h.past(), List{"a"});
    // The repeat was not taken as a new step, so "c" can still be redone.
    EXPECT_TRUE(h.canRedo());

    h.record("x");
    EXPECT_EQ(h.past(), (List{"a", "x"}));
    EXPECT_FALSE(h.canRedo());

    // The history is a value: a copy goes its own way.
    History copy = h;
    EXPECT_EQ(copy.undo("y"), "x");
    EXPECT_EQ(h.past(), (List{"a", "x"}));
    EXPECT_NE(copy, h);
}

TEST(UndoHistory, EmptyAndZeroLimitHistories)
{
    History empty(200);
    EXPECT_EQ(empty.undo("now"), std::nullopt);
    EXPECT_TRUE(empty.future().empty());
    EXPECT_EQ(empty.redo("now"), std::nullopt);
    EXPECT_TRUE(empty.past().empty());
    EXPECT_FALSE(empty.canUndo());

    // Limit 0 drops every recording at once.
    History zero(0);
    zero.record("a");
    zero.record("b");
    EXPECT_FALSE(zero.canUndo());
    EXPECT_EQ(zero.undo("c"), std::nullopt);
    EXPECT_FALSE(zero.canRedo());

    EXPECT_THROW(History(-1), std::invalid_argument);
}
