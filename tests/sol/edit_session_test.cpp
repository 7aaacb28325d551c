/*
 * Plays edits through an EditSession on a small AMF3 save and checks the document bytes, revision
 * and undo history after each step. The usual path is to open a save, build an EditPlan against
 * the current document, then move that plan into commit, which either swaps the document and
 * stores the old bytes for undo or leaves the session as it was. A plan belongs to the document it
 * was made from, so another commit, open or close in between makes it stale. Snapshot limits and
 * undo failures are tested by putting entries straight into the history through
 * detail::SessionHistory.
 */
#include "sol/edit_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sol/decode.h"
#include "sol/detail/session_history.h"
#include "sol/field_path.h"
#include "sol/value_text.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

using test::ByteWriter;
using test::sol_file;

// gold = 5.0, name = "ann", obj = {a: 1.0, b: 2.0}, as AMF3.
Bytes amf3_save() {
  // Each top-level entry ends with 0x00, while the members inside obj have no such byte and their
  // list is closed by 0x01 before obj's own 0x00. The paths, member counts and values in the tests
  // below depend on this exact content: obj has two members, and gold starts at 5.
  ByteWriter body;
  body.str3("gold").u8(0x05).f64(5).u8(0x00);
  body.str3("name").u8(0x06).str3("ann").u8(0x00);
  body.str3("obj").u8(0x0A).u8(0x0B).u8(0x01);
  body.str3("a").u8(0x05).f64(1).str3("b").u8(0x05).f64(2).u8(0x01).u8(0x00);
  return sol_file(3, body.bytes());
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed open is
// therefore recorded and the test goes on with a session that has no document. Every call without
// an argument builds the save anew, so sessions share nothing.
EditSession opened(Bytes bytes = amf3_save()) {
  EditSession session;
  auto done = session.open(std::move(bytes));
  EXPECT_TRUE(done.has_value()) << done.error().message;
  return session;
}

// A path that is not found is recorded as a failure and the test carries on with node 0, so any
// later mismatch in the same test may just follow from that. Indexes belong to the document they
// were looked up in; look them up again after a commit.
NodeIndex at(const EditSession& s, std::string_view path) {
  const std::optional<NodeIndex> n = find_node_by_path(s.document(), path);
  EXPECT_TRUE(n.has_value()) << path;
  return n.value_or(0);
}

std::string text_at(const EditSession& s, std::string_view path) {
  return value_text(s.document(), at(s, path), kDetailTextLimit);
}

// What the operations of edit_ops.h write for the same request.
Bytes bytes_of(const Result<SolDocument>& doc) { return doc ? doc->bytes() : Bytes{}; }
// Gives empty bytes both when the operation failed and when it succeeded without producing a
// document, so callers must check for empty before they compare.
Bytes bytes_of(const Result<EditOutcome>& outcome) {
  if (!outcome || !std::holds_alternative<SolDocument>(*outcome)) return {};
  return std::get<SolDocument>(*outcome).bytes();
}

TEST(EditSession, CommitsEachKindOfRequestAsTheOperationsWriteIt) {
  const Result<SolDocument> original = decode_sol(amf3_save());
  ASSERT_TRUE(original.has_value());
  // Dereferences the lookup directly, so it may only be given paths that amf3_save contains.
  const auto node = [&](std::string_view path) { return *find_node_by_path(*original, path); };
  Decoder decoder;
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture. Each looks its node up in the
    // session it is handed, because every case runs on a session of its own.
    EditPlan (*plan)(const EditSession&);
    Bytes expected;
    ChangeKind kind;
    std::string message;
  };
  // The expected bytes are worked out here from the original document, before any session exists.
  // The session's result is thus compared with a separate run of the same operation.
  const std::vector<Case> cases = {
      {"scalar in place", [](const EditSession& s) { return s.plan_value(at(s, "gold"), ValueKind::Number, "7"); },
       bytes_of(edit_value(*original, node("gold"), ValueKind::Number, "7", decoder)), ChangeKind::Applied,
       "已应用修改"},
      {"AMF3 string", [](const EditSession& s) { return s.plan_value(at(s, "name"), ValueKind::String, "bob"); },
       bytes_of(edit_value(*original, node("name"), ValueKind::String, "bob", decoder)), ChangeKind::Applied,
       "已应用修改"},
      {"conversion", [](const EditSession& s) { return s.plan_value(at(s, "gold"), ValueKind::String, "x"); },
       bytes_of(edit_value(*original, node("gold"), ValueKind::String, "x", decoder)), ChangeKind::Applied,
       "已应用修改"},
      {"addition", [](const EditSession& s) { return s.plan_add(at(s, "obj"), "c", ValueKind::Integer, "3"); },
       bytes_of(add_field(*original, node("obj"), "c", ValueKind::Integer, "3", decoder)), ChangeKind::Added,
       "已新增变量"},
      {"deletion", [](const EditSession& s) { return s.plan_delete(at(s, "obj.a")); },
       bytes_of(delete_field(*original, node("obj.a"), decoder)), ChangeKind::Deleted, "已删除变量"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops a case whose direct operation failed or changed nothing; its empty bytes would say
    // nothing about the session.
    ASSERT_FALSE(c.expected.empty());
    EditSession session = opened();
    // The kind is read before the commit because the plan is moved into it.
    EditPlan plan = c.plan(session);
    ASSERT_TRUE(plan.ready());
    EXPECT_EQ(plan.kind(), c.kind);
    auto change = session.commit(std::move(plan));
    ASSERT_TRUE(change.has_value()) << change.error().message;
    EXPECT_EQ(change->kind, c.kind);
    EXPECT_EQ(change->message, c.message);
    EXPECT_TRUE(change->document_replaced);
    EXPECT_EQ(change->revision, 1u);
    EXPECT_EQ(session.revision(), 1u);
    EXPECT_EQ(session.document().bytes(), c.expected);
    ASSERT_EQ(session.undo_history().size(), 1u);
    // The snapshot pairs the bytes from before the edit with the revision they had: the first
    // commit makes revision 1 and stores the original under 0.
    EXPECT_EQ(session.undo_history().back().bytes, original->bytes());
    EXPECT_EQ(session.undo_history().back().revision, 0u);
  }
}

// A plan that is not ready may still be committed. A refusal comes back as an error of the same
// kind, while an unchanged value is a success with its own message, and neither touches the
// session.
TEST(EditSession, UnchangedAndRefusedRequestsLeaveEverythingAsItWas) {
  struct Case {
    const char* name;
    EditPlan (*plan)(const EditSession&);
    std::optional<ErrorKind> refusal;  // none: unchanged
  };
  // The plans fail at different points: "5" parses to the number gold already holds, "abc" does
  // not parse at all, and node 999 lies far beyond the few nodes of this save.
  const std::vector<Case> cases = {
      {"same value", [](const EditSession& s) { return s.plan_value(at(s, "gold"), ValueKind::Number, "5"); },
       std::nullopt},
      {"container as itself", [](const EditSession& s) { return s.plan_value(at(s, "obj"), ValueKind::Object, ""); },
       std::nullopt},
      {"value that does not parse",
       [](const EditSession& s) { return s.plan_value(at(s, "gold"), ValueKind::Number, "abc"); },
       ErrorKind::BadNumber},
      {"conversion whose value does not parse",
       [](const EditSession& s) { return s.plan_value(at(s, "obj"), ValueKind::Number, "abc"); },
       ErrorKind::BadNumber},
      {"addition of a taken name",
       [](const EditSession& s) { return s.plan_add(std::nullopt, "gold", ValueKind::Number, "1"); },
       ErrorKind::PathExists},
      {"node out of range", [](const EditSession& s) { return s.plan_delete(999); }, ErrorKind::BadRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditSession session = opened();
    const Bytes before = session.document().bytes();
    EditPlan plan = c.plan(session);
    EXPECT_FALSE(plan.ready());
    // The conversion of obj still says what it would remove (the window asks
    // before it tells the refusal).
    EXPECT_EQ(plan.needs_confirmation(), std::string_view(c.name) == "conversion whose value does not parse");
    if (c.refusal) {
      ASSERT_NE(plan.refusal(), nullptr);
      EXPECT_EQ(plan.refusal()->kind, *c.refusal);
    } else {
      EXPECT_TRUE(plan.unchanged());
    }
    auto change = session.commit(std::move(plan));
    if (c.refusal) {
      ASSERT_FALSE(change.has_value());
      EXPECT_EQ(change.error().kind, *c.refusal);
    } else {
      ASSERT_TRUE(change.has_value());
      EXPECT_EQ(change->kind, ChangeKind::Unchanged);
      EXPECT_EQ(change->message, "变量值没有变化");
      EXPECT_FALSE(change->document_replaced);
    }
    EXPECT_EQ(session.document().bytes(), before);
    EXPECT_EQ(session.revision(), 0u);
    // The counter is checked as well as the revision, since a number used up by a failed commit
    // would not show in the revision alone.
    EXPECT_EQ(session.revision_counter(), 0u);
    EXPECT_TRUE(session.undo_history().empty());
  }
}

TEST(EditSession, AConversionThatDropsMembersCarriesTheirCountWhetherItGoesThroughOrNot) {
  struct Case {
    const char* path;
    ValueKind kind;
    const char* value;
    std::uint64_t drops;
    bool ready;
  };
  // Dropped members are counted from the node's present content and the target kind, not from
  // whether the new text parses. Converting obj to Number with "x" is refused and still reports 2,
  // while Object to Object is no conversion and reports 0.
  const std::vector<Case> cases = {
      {"obj", ValueKind::Number, "1", 2, true},   // two members go
      {"obj", ValueKind::Array, "", 2, true},     // another container: still empty
      {"obj", ValueKind::Number, "x", 2, false},  // refused, and still a conversion that drops two
      {"obj", ValueKind::Object, "", 0, false},   // the same kind: unchanged
      {"gold", ValueKind::String, "5", 0, true},  // no members
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.value);
    EditSession session = opened();
    const EditPlan plan = session.plan_value(at(session, c.path), c.kind, c.value);
    EXPECT_EQ(plan.ready(), c.ready);
    EXPECT_EQ(plan.drops(), c.drops);
    EXPECT_EQ(plan.needs_confirmation(), c.drops > 0);
  }
  // The count is put into the text as a number, here 2, the same figure that drops() gives for
  // converting obj.
  EXPECT_EQ(conversion_refusal(2), "转换类型会移除这个变量的 2 个子项；确认要转换");
}

// Gold goes 5, 6, 7 at revisions 0, 1, 2. Undo returns to 6 at revision 1, the edit to 8 takes
// revision 3, and two more undos pass through 6 back to 5 at revision 0.
TEST(EditSession, UndoGoesBackOneCommitAtATimeAndRevisionsAreNeverHandedOutTwice) {
  EditSession session = opened();
  const Bytes original = session.document().bytes();
  ASSERT_TRUE(session.commit(session.plan_value(at(session, "gold"), ValueKind::Number, "6")).has_value());
  const Bytes six = session.document().bytes();
  ASSERT_TRUE(session.commit(session.plan_value(at(session, "gold"), ValueKind::Number, "7")).has_value());
  EXPECT_EQ(session.revision(), 2u);

  auto undone = session.undo();
  // Two layers: the outer value says whether there was a step to undo, the inner one whether its
  // bytes could be decoded again.
  ASSERT_TRUE(undone.has_value() && undone->has_value());
  EXPECT_EQ((*undone)->kind, ChangeKind::Undone);
  EXPECT_EQ((*undone)->message, "已撤销上一步");
  EXPECT_EQ((*undone)->revision, 1u);
  EXPECT_EQ(session.document().bytes(), six);
  EXPECT_EQ(text_at(session, "gold"), "6");

  // A new edit after the undo takes a revision never seen before.
  ASSERT_TRUE(session.commit(session.plan_value(at(session, "gold"), ValueKind::Number, "8")).has_value());
  // Not 2, although the session stood at revision 1: that number already named the save with gold
  // at 7, and using it again would let two different contents share one revision.
  EXPECT_EQ(session.revision(), 3u);
  ASSERT_TRUE(session.undo().has_value());
  ASSERT_TRUE(session.undo().has_value());
  EXPECT_EQ(session.document().bytes(), original);
  EXPECT_EQ(session.revision(), 0u);
  EXPECT_FALSE(session.undo().has_value());  // nothing left
  // Undo lowers the revision but never the counter, which stays at the highest number handed out.
  EXPECT_EQ(session.revision_counter(), 3u);
}

// The deletion of obj moves the session from revision 0 to 1. The plan for gold is refused even
// though gold is still there, and the one history entry left is the deletion's.
TEST(EditSession, APlanMadeBeforeAnotherCommitIsRefusedAndChangesNothing) {
  EditSession session = opened();
  EditPlan stale = session.plan_value(at(session, "gold"), ValueKind::Number, "9");
  ASSERT_TRUE(session.commit(session.plan_delete(at(session, "obj"))).has_value());
  const Bytes after = session.document().bytes();
  auto change = session.commit(std::move(stale));
  ASSERT_FALSE(change.has_value());
  EXPECT_EQ(session.document().bytes(), after);
  EXPECT_EQ(session.revision(), 1u);
  EXPECT_EQ(session.undo_history().size(), 1u);
}

TEST(EditSession, APlanMadeBeforeAnotherSaveWasOpenedIsRefused) {
  // Both saves are at revision 0: the plan's byte positions belong to the
  // first one only.
  EditSession session = opened();
  EditPlan stale = session.plan_value(at(session, "name"), ValueKind::String, "bob");
  ASSERT_TRUE(stale.ready());
  // The same bytes are opened again, so neither the content nor the revision could tell the two
  // saves apart; the refusal has to rest on which opening the plan came from.
  ASSERT_TRUE(session.open(amf3_save()).has_value());
  const Bytes reopened = session.document().bytes();
  auto change = session.commit(std::move(stale));
  ASSERT_FALSE(change.has_value());
  EXPECT_EQ(change.error().kind, ErrorKind::BadRange);
  EXPECT_EQ(session.document().bytes(), reopened);
  EXPECT_TRUE(session.undo_history().empty());

  // The same rule with a close in between: closing and opening again does not bring an earlier
  // plan back to life.
  session.close();
  ASSERT_TRUE(session.open(amf3_save()).has_value());
  EditPlan before_close = session.plan_value(at(session, "gold"), ValueKind::Number, "9");
  session.close();
  ASSERT_TRUE(session.open(amf3_save()).has_value());
  EXPECT_FALSE(session.commit(std::move(before_close)).has_value());
  EXPECT_EQ(text_at(session, "gold"), "5");
}

TEST(EditSession, ABuiltResultTheDecoderRefusesChangesNothing) {
  EditSession session = opened();
  const Bytes before = session.document().bytes();
  // The callback receives the current document and a decoder and returns a freshly decoded
  // document. Cutting three bytes off the end makes the decoder refuse, and the error must come
  // back before any snapshot or revision is taken.
  auto change = session.commit_built(ChangeKind::Applied, [](const SolDocument& doc, Decoder& decoder) {
    Bytes cut(doc.bytes().begin(), doc.bytes().end() - 3);
    return decoder.decode(std::move(cut));
  });
  ASSERT_FALSE(change.has_value());
  EXPECT_EQ(session.document().bytes(), before);
  EXPECT_TRUE(session.undo_history().empty());
  EXPECT_EQ(session.revision_counter(), 0u);
}

TEST(EditSession, SnapshotsKeepTheNewestEighteen) {
  EditSession session = opened();
  // The values run from 10 to 29, so each differs from the one before and none is an unchanged
  // edit. Twenty commits store revisions 0 to 19; keeping eighteen drops 0 and 1.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(
        session.commit(session.plan_value(at(session, "gold"), ValueKind::Number, std::to_string(10 + i))).has_value());
  }
  ASSERT_EQ(session.undo_history().size(), kMaxUndoSnapshots);
  // The oldest kept one is the save before the third edit (revision 2).
  EXPECT_EQ(session.undo_history().front().revision, 2u);
  EXPECT_EQ(session.undo_history().back().revision, 19u);
}

TEST(EditSession, SnapshotsStayWithinTheirBytes) {
  struct Case {
    std::vector<std::size_t> sizes;
    std::size_t kept;
  };
  // Two halves fill the limit without passing it, so both stay. One further byte goes over and
  // leaves two of the three entries. A single entry larger than the whole limit is not kept at
  // all.
  const std::vector<Case> cases = {
      {{kMaxUndoBytes / 2, kMaxUndoBytes / 2}, 2},
      {{kMaxUndoBytes / 2, kMaxUndoBytes / 2, 1}, 2},
      {{kMaxUndoBytes + 1}, 0},
  };
  for (const Case& c : cases) {
    EditSession session = opened();
    // The entries go in directly, so their bytes need not be a readable save; nothing decodes a
    // snapshot until undo reaches it.
    for (std::size_t size : c.sizes) detail::SessionHistory::keep_snapshot(session, UndoSnapshot{Bytes(size, 0), 0});
    EXPECT_EQ(session.undo_history().size(), c.kept);
  }
  // Without snapshots (a session that never undoes) nothing is kept.
  EditSession bare(EditSession::Limits{0, 0});
  ASSERT_TRUE(bare.open(amf3_save()).has_value());
  // With both limits at zero the commit still goes through and the revision still advances; only
  // the way back is missing.
  ASSERT_TRUE(bare.commit(bare.plan_value(at(bare, "gold"), ValueKind::Number, "1")).has_value());
  EXPECT_TRUE(bare.undo_history().empty());
  EXPECT_EQ(bare.revision(), 1u);
}

// An edit decided against the open save commits as the same edit planned
// from its text, the question of a conversion included.
TEST(EditSession, AnEditAlreadyDecidedCommitsAsTheSameEditPlannedFromText) {
  struct Case {
    std::string_view path;
    ValueKind kind;
    std::string_view text;
  };
  const Case cases[] = {
      {"gold", ValueKind::Number, "7"},
      {"name", ValueKind::String, "bartholomew"},
      {"obj", ValueKind::Number, "3"},  // a conversion that drops members
  };
  for (const Case& c : cases) {
    EditSession by_text = opened();
    ASSERT_TRUE(by_text.commit(by_text.plan_value(at(by_text, c.path), c.kind, c.text)).has_value()) << c.path;
    EditSession decided = opened();
    const NodeIndex node = at(decided, c.path);
    // The decision is made outside the session but against its open document, with a node index
    // from that same document. plan_decided then turns it into a plan that goes through the
    // ordinary commit.
    auto decision = decide_edit_value(decided.document(), node, c.kind, c.text, Amf0ReferenceCheck());
    ASSERT_TRUE(decision.has_value()) << c.path;
    EditPlan plan = decided.plan_decided(node, c.kind, std::move(*decision));
    // For obj to Number both sides give 2, for the other two cases 0, so a caller that decides the
    // edit itself still gets the question about dropped members.
    EXPECT_EQ(plan.drops(), members_dropped(decided.document(), node, c.kind)) << c.path;
    auto change = decided.commit(std::move(plan));
    ASSERT_TRUE(change.has_value()) << c.path;
    EXPECT_TRUE(change->document_replaced);
    EXPECT_EQ(decided.document().bytes(), by_text.document().bytes()) << c.path;
  }
}

// Without an open save there is nothing to go back in: undo keeps the step.
TEST(EditSession, UndoWithoutAnOpenSaveKeepsItsSteps) {
  EditSession session;
  // The history accepts a snapshot even with no save open, which is how this state is reached.
  // Revision 3 is a mark to recognise the entry by afterwards.
  detail::SessionHistory::keep_snapshot(session, UndoSnapshot{amf3_save(), 3});
  EXPECT_FALSE(session.undo().has_value());
  ASSERT_EQ(session.undo_history().size(), 1u);
  EXPECT_EQ(session.undo_history().front().revision, 3u);
  EXPECT_FALSE(session.has_document());
}

// The outer result is present because there was a step, and the inner one holds the decoder's
// error. The step is removed all the same, so a second undo does not meet the same unreadable
// bytes, and the open document stays.
TEST(EditSession, AnUndoStepTheDecoderRefusesIsDroppedWithItsError) {
  EditSession session = opened();
  const Bytes before = session.document().bytes();
  detail::SessionHistory::keep_snapshot(session, UndoSnapshot{Bytes{0x01, 0x02}, 0});
  auto undone = session.undo();
  ASSERT_TRUE(undone.has_value());
  EXPECT_FALSE(undone->has_value());
  EXPECT_EQ(session.document().bytes(), before);
  EXPECT_TRUE(session.undo_history().empty());
}

// A refused open leaves document, history and revision alone, while a successful one empties the
// history and starts at revision 0. The counter lives on: the edit before reopening took 1, so the
// first edit afterwards takes 2.
TEST(EditSession, OpeningReplacesTheSaveAndItsHistoryButNotTheRevisionCounter) {
  EditSession session = opened();
  ASSERT_TRUE(session.commit(session.plan_value(at(session, "gold"), ValueKind::Number, "6")).has_value());
  const Bytes edited = session.document().bytes();

  // Bytes the decoder refuses: the session is as it was.
  EXPECT_FALSE(session.open(Bytes{0x00, 0xBF}).has_value());
  EXPECT_EQ(session.document().bytes(), edited);
  EXPECT_EQ(session.undo_history().size(), 1u);
  EXPECT_EQ(session.revision(), 1u);

  auto reopened = session.open(amf3_save());
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->kind, ChangeKind::Opened);
  EXPECT_EQ(session.revision(), 0u);
  EXPECT_TRUE(session.undo_history().empty());
  EXPECT_EQ(text_at(session, "gold"), "5");
  ASSERT_TRUE(session.commit(session.plan_value(at(session, "gold"), ValueKind::Number, "6")).has_value());
  EXPECT_EQ(session.revision(), 2u);
}

TEST(EditSession, ChangeTexts) {
  const std::vector<std::pair<ChangeKind, std::string_view>> cases = {
      {ChangeKind::Applied, "已应用修改"},     {ChangeKind::Unchanged, "变量值没有变化"},
      {ChangeKind::Added, "已新增变量"},       {ChangeKind::Deleted, "已删除变量"},
      {ChangeKind::Undone, "已撤销上一步"},    {ChangeKind::Opened, ""},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(change_message(kind), text);
}

}  // namespace
}  // namespace tb::sol
