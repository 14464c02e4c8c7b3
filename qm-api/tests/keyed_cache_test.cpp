/*
 * Exercises an insertion-ordered keyed cache through its public calls, first on its own and then
 * under the rules for applying a server's answers to it. Two small records supply what the cache
 * template needs: a field list for JSON and a function that gives the key of a value. Most checks
 * turn the cache into one line of text and compare it with an expected line, so order, values and
 * selection are tested together. Each test builds its own caches, but within a test the steps
 * share one cache and build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data/cache/cache.hpp"
#include "data/cache/cache_json.hpp"
#include "json/record.hpp"
#include "log_capture.hpp"

namespace keyed_cache_test {

// Two small records: one keyed by a number, one by its name.
struct Note {
  int64_t id = 0;
  std::string text;
  bool operator==(const Note&) const = default;
};
// The names given here are the JSON member names, and the order of the calls is the order in which
// they are written. The exact texts in the round trip test and the missing key messages depend on
// both.
template <class S, class V>
void note_fields(S& s, V& v) {
  v("id", s.id);
  v("text", s.text);
}
QM_JSON_RECORD(Note, note_fields)

struct Tag {
  std::string name;
  int64_t n = 0;
  bool operator==(const Tag&) const = default;
};
template <class S, class V>
void tag_fields(S& s, V& v) {
  v("name", s.name);
  v("n", s.n);
}
QM_JSON_RECORD(Tag, tag_fields)

}  // namespace keyed_cache_test

namespace qm::data::cache {
// Calls that receive bare values, such as add_vec, get each key from here. The specialization has
// to be declared before the first use that instantiates the cache for this record, which is why it
// stands ahead of the aliases below.
template <>
struct IntoItem<keyed_cache_test::Note> {
  using Key = int64_t;
  static Key key(const keyed_cache_test::Note& n) { return n.id; }
};
template <>
struct IntoItem<keyed_cache_test::Tag> {
  using Key = std::string;
  static Key key(const keyed_cache_test::Tag& t) { return t.name; }
};
}  // namespace qm::data::cache

namespace keyed_cache_test {
namespace {

using qm::data::cache::Cache;
using Notes = Cache<int64_t, Note>;
using Tags = Cache<std::string, Tag>;

Note note(int64_t id, std::string text) {
  return Note{id, std::move(text)};
}

// "key=text ..." in entry order, then "[sel K]" when something is selected.
std::string dump(const Notes& c) {
  std::string s;
  // Prints the key of the entry and not the id inside the value, so note(9, "B") stored under key
  // 2 shows as 2=B. The space goes before every entry but the first, which leaves none at the end.
  for (const auto& e : c) s += (s.empty() ? "" : " ") + std::to_string(e.key) + "=" + e.value.text;
  if (c.selected()) s += " [sel " + std::to_string(*c.selected()) + "]";
  return s;
}

Notes from_json(std::string_view text) {
  auto c = qm::json::from_text<Notes>(text);
  EXPECT_TRUE(c) << (c ? "" : c.error().message);
  // After a failed read the caller goes on with an empty cache instead of reaching into an error.
  // The failure is already recorded by the check above.
  return c ? std::move(*c) : Notes{};
}

// A script of operations on one cache: each step's result and the cache afterwards.
TEST(KeyedCache, OperationsKeepOrderFirstMatchAndSelection) {
  // One row of the script. An operation whose own outcome is not tested returns true, so that only
  // the text in `after` decides. That text is cumulative: a row inserted or changed in the middle
  // alters what later rows must expect.
  struct Step {
    const char* what;
    std::function<bool(Notes&)> op;
    bool result;
    const char* after;
  };
  const std::vector<Step> steps = {
      {"add", [](Notes& c) { return c.add(1, note(1, "a")); }, true, "1=a"},
      {"add a present key keeps the old value", [](Notes& c) { return c.add(1, note(1, "x")); }, false,
       "1=a"},
      {"add_vec keeps the first of a repeated key and skips present keys",
       [](Notes& c) {
         // With 1=a present, 2 is appended, 1 is skipped, 3 is appended and the second 2 is
         // skipped, which gives 1=a 2=b 3=c. The call still counts as successful although two
         // values were dropped.
         return c.add_vec({note(2, "b"), note(1, "y"), note(3, "c"), note(2, "z")});
       },
       true, "1=a 2=b 3=c"},
      {"add_vec of present keys only changes nothing", [](Notes& c) { return c.add_vec({note(3, "q")}); },
       true, "1=a 2=b 3=c"},
      {"add_vec of nothing", [](Notes& c) { return c.add_vec(std::vector<Note>{}); }, true, "1=a 2=b 3=c"},
      {"add_item of a present key discards it",
       [](Notes& c) {
         return c.add_item({2, note(2, "w")});
       },
       false, "1=a 2=b 3=c"},
      {"edit keeps key and position", [](Notes& c) { return c.edit(2, note(9, "B")); }, true, "1=a 2=B 3=c"},
      {"edit of an absent key adds nothing", [](Notes& c) { return c.edit(7, note(7, "g")); }, false,
       "1=a 2=B 3=c"},
      {"select", [](Notes& c) { return c.select(3); }, true, "1=a 2=B 3=c [sel 3]"},
      {"select of an absent key keeps the selection", [](Notes& c) { return c.select(8); }, false,
       "1=a 2=B 3=c [sel 3]"},
      {"add, add_vec and edit keep the selection",
       [](Notes& c) {
         // The chain stops at the first false result, so all three calls must succeed for the row
         // to pass. The edit is aimed at the selected key itself.
         return c.add(4, note(4, "d")) && c.add_vec({note(5, "e")}) && c.edit(3, note(3, "C"));
       },
       true, "1=a 2=B 3=C 4=d 5=e [sel 3]"},
      {"rm of another key keeps the selection and the order",
       [](Notes& c) {
         c.rm(2);
         return true;
       },
       true, "1=a 3=C 4=d 5=e [sel 3]"},
      {"lookups after a removal find the moved entries",
       [](Notes& c) {
         // Removing 2 moved the entries for 4 and 5 forward by one place, from positions 3 and 4
         // to 2 and 3. A lookup that still used the old positions would return a neighbour or run
         // past the end.
         return c.get_value(4)->text == "d" && c.get(5)->value.text == "e" && !c.exists(2) &&
                c.get_value(2) == nullptr;
       },
       true, "1=a 3=C 4=d 5=e [sel 3]"},
      {"rm of the selected key clears the selection",
       [](Notes& c) {
         c.rm(3);
         return true;
       },
       true, "1=a 4=d 5=e"},
      {"a removed key can be added again, at the end", [](Notes& c) { return c.add(2, note(2, "b2")); }, true,
       "1=a 4=d 5=e 2=b2"},
      {"upsert replaces a present value in place, or appends",
       [](Notes& c) {
         c.upsert(4, note(4, "D"));
         c.upsert(6, note(6, "f"));
         return true;
       },
       true, "1=a 4=D 5=e 2=b2 6=f"},
      {"a change through get_mut_value",
       [](Notes& c) {
         c.get_mut_value(5)->text = "E";
         c.get_mut(1)->value.text = "A";
         return true;
       },
       true, "1=A 4=D 5=E 2=b2 6=f"},
      {"unselect",
       [](Notes& c) {
         c.select(6);
         c.unselect();
         return !c.selected().has_value();
       },
       true, "1=A 4=D 5=E 2=b2 6=f"},
      {"retain keeps the order and the selection while its key stays",
       [](Notes& c) {
         c.select(4);
         c.retain([](const auto& e) { return e.key != 5; });
         return c.is_selected(4) && c.get_value(6)->text == "f";
       },
       true, "1=A 4=D 2=b2 6=f [sel 4]"},
      {"retain drops the selection with its key",
       [](Notes& c) {
         // The rule looks at the text, not the key. Entry 4 holds "D" and was selected by the step
         // before, so dropping it must take the selection along.
         c.retain([](const auto& e) { return e.value.text != "D"; });
         return c.get_value(2)->text == "b2" && !c.exists(4);
       },
       true, "1=A 2=b2 6=f"},
      {"clear clears the selection",
       [](Notes& c) {
         // Selects first so that clear has a selection to drop; one left over would show in the
         // dump.
         c.select(1);
         c.clear();
         return c.is_empty() && c.len() == 0;
       },
       true, ""},
  };
  Notes c(4);
  // The checks do not stop the loop, so later steps still run on whatever cache a failed step
  // left. The first failing step is therefore the one to look at.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.op(c), s.result);
    EXPECT_EQ(dump(c), s.after);
  }
}

TEST(KeyedCache, KeysValuesAndWalksFollowInsertionOrder) {
  Notes c;
  // The keys are neither ascending nor descending, so a cache that sorted them could not pass.
  c.add_vec({note(30, "c"), note(-1, "a"), note(20, "b")});
  EXPECT_EQ(c.keys(), (std::vector<int64_t>{30, -1, 20}));
  EXPECT_EQ(c.values(), (std::vector<Note>{note(30, "c"), note(-1, "a"), note(20, "b")}));
  // The binding copies only the pair. Its value still refers to the stored one, which is why the
  // appended text appears in the dump: key -1 turns "a" into "a-1".
  for (auto [key, value] : c.iter_mut()) value.text += std::to_string(key);
  EXPECT_EQ(dump(c), "30=c30 -1=a-1 20=b20");
  EXPECT_EQ(c.filter([](const Note& n) { return n.id > 0; }),
            (std::vector<Note>{note(30, "c30"), note(20, "b20")}));
}

// Only a document can hold a key twice: lookups and edits reach the first entry, rm removes all.
TEST(KeyedCache, RepeatedKeysFromJson) {
  Notes c =
      from_json(R"({"data":[{"key":1,"value":{"id":1,"text":"a"}},{"key":2,"value":{"id":2,"text":"b"}},)"
                R"({"key":1,"value":{"id":1,"text":"a2"}},{"key":3,"value":{"id":3,"text":"c"}}]})");
  EXPECT_EQ(dump(c), "1=a 2=b 1=a2 3=c");
  EXPECT_EQ(c.get_value(1)->text, "a");
  // Only the entry at the front changes; the later one keeps "a2". The add below is refused
  // because one match is enough to make the key present.
  EXPECT_TRUE(c.edit(1, note(1, "A")));
  EXPECT_EQ(dump(c), "1=A 2=b 1=a2 3=c");
  EXPECT_FALSE(c.add(1, note(1, "x")));
  ASSERT_TRUE(c.select(1));
  // Takes out the entries at positions 0 and 2 together, so key 3 moves from position 3 to 1 and
  // must still be found there. The dump also shows that the selection of 1 went with its entries.
  c.rm(1);
  EXPECT_EQ(dump(c), "2=b 3=c");
  EXPECT_FALSE(c.exists(1));
  EXPECT_EQ(c.get_value(3)->text, "c");
  EXPECT_EQ(c.keys(), (std::vector<int64_t>{2, 3}));
}

// A copy and a pin share the entries with the cache until one side changes one: every change of the cache
// leaves them as they were, and a change of the copy leaves the cache alone.
TEST(KeyedCache, CopiesAndPinsKeepTheEntriesTheySaw) {
  // Each change is applied twice, first to the cache and then to its copy, so it must not depend
  // on anything outside its argument.
  const std::vector<std::pair<const char*, std::function<void(Notes&)>>> changes = {
      {"edit", [](Notes& c) { c.edit(2, note(2, "B")); }},
      {"upsert", [](Notes& c) { c.upsert(3, note(3, "C")); }},
      {"get_mut_value", [](Notes& c) { c.get_mut_value(1)->text = "A"; }},
      {"get_mut", [](Notes& c) { c.get_mut(4)->value.text = "D"; }},
      {"iter_mut",
       [](Notes& c) {
         for (auto [key, value] : c.iter_mut()) value.text += "!";
       }},
      {"rm", [](Notes& c) { c.rm(2); }},
      {"retain", [](Notes& c) { c.retain([](const auto& e) { return e.key % 2 == 0; }); }},
      {"clear", [](Notes& c) { c.clear(); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    Notes c;
    c.add_vec({note(1, "a"), note(2, "b"), note(3, "c"), note(4, "d")});
    // The copy and the pin have to be taken before the change, since they stand for the state to
    // be preserved.
    Notes copy = c;
    const Notes::Pinned pin = c.pin();
    change(c);
    EXPECT_EQ(dump(copy), "1=a 2=b 3=c 4=d");
    std::string pinned;
    for (const auto& e : pin) pinned += std::to_string(e.key) + "=" + e.value.text + " ";
    EXPECT_EQ(pinned, "1=a 2=b 3=c 4=d ");
    const std::string changed = dump(c);
    // The copy still holds the original entries, so the same change must bring it to the same text
    // as the cache. The upsert that follows checks that the two have not become linked: it
    // replaces or appends key 1 in the copy, and the cache must not show it.
    change(copy);
    EXPECT_EQ(dump(copy), changed);
    copy.upsert(1, note(1, "copy's"));
    EXPECT_EQ(dump(c), changed);
  }
}

// A key held by the selection or by a stored entry may be passed to rm.
TEST(KeyedCache, RemovalByAKeyThatTheCacheItselfHolds) {
  Tags t;
  t.add_vec({Tag{"R", 1}, Tag{"C", 2}, Tag{"L", 3}});
  ASSERT_TRUE(t.select("C"));
  // The key passed in belongs to the selection that this removal clears, so rm must not depend on
  // it after letting it go.
  t.rm(*t.selected());
  // With C gone the front entry is R, so this removal leaves only L.
  t.rm(t.items().front().key);
  EXPECT_EQ(t.keys(), (std::vector<std::string>{"L"}));
  EXPECT_FALSE(t.selected());
}

TEST(KeyedCache, JsonRoundTripKeepsOrderAndDropsTheSelection) {
  Notes c;
  c.add_vec({note(5, "e"), note(-7, "neg"), note(1, "a")});
  // The selection is set so that its absence from the text, and from the cache read back, means
  // something.
  c.select(5);
  const std::string text = qm::json::to_text(c);
  EXPECT_EQ(text,
            R"({"data":[{"key":5,"value":{"id":5,"text":"e"}},{"key":-7,"value":{"id":-7,"text":"neg"}},)"
            R"({"key":1,"value":{"id":1,"text":"a"}}]})");
  Notes back = from_json(text);
  EXPECT_EQ(back.items(), c.items());
  EXPECT_FALSE(back.selected());

  Tags t;
  // The key contains a quote and a backslash, which must be escaped both as the entry's key and
  // inside the value. Reading the pretty form back covers the added whitespace as well.
  t.add("a\"b\\c", Tag{"a\"b\\c", 1});
  EXPECT_EQ(qm::json::to_text(t), R"({"data":[{"key":"a\"b\\c","value":{"name":"a\"b\\c","n":1}}]})");
  auto t2 = qm::json::from_text<Tags>(qm::json::to_text(t, qm::json::Writer::Style::Pretty));
  ASSERT_TRUE(t2);
  EXPECT_EQ(*t2, t);
}

TEST(KeyedCache, JsonReading) {
  // How `outcome` is read follows from the result: a successful read is compared as a dump, a
  // failed one by the beginning of its message.
  struct Case {
    const char* text;
    const char* outcome;  // the entries read, or the start of the error
  };
  // Unknown members are ignored at each level, in the document, the entry and the value, and an
  // entry may give its value before its key. Missing and repeated members are errors, and so is a
  // quoted number as a key.
  const Case cases[] = {
      {R"({"data":[]})", ""},
      {R"({"extra":1,"data":[{"value":{"id":2,"text":"b","more":0},"note":"x","key":2}]})", "2=b"},
      {R"({})", "missing key \"data\""},
      {R"({"data":[{"key":1}]})", "missing key \"value\""},
      {R"({"data":[{"value":{"id":1,"text":"a"}}]})", "missing key \"key\""},
      {R"({"data":[],"data":[]})", "duplicate key \"data\""},
      {R"({"data":[{"key":1,"key":1,"value":{"id":1,"text":"a"}}]})", "duplicate key \"key\""},
      {R"({"data":[{"key":1,"value":{"id":1,"text":"a"},"value":{"id":1,"text":"a"}}]})",
       "duplicate key \"value\""},
      {R"({"data":{}})", "wrong type"},
      {R"({"data":[{"key":"1","value":{"id":1,"text":"a"}}]})", "wrong type"},
      {R"({"data":[{"key":1,"value":{"id":1}}]})", "missing key \"text\""},
      {R"([])", "wrong array length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = qm::json::from_text<Notes>(c.text);
    // The tree form reads alike.
    auto tree = qm::json::parse(c.text);
    // The texts are all well-formed JSON, repeated members included, so parsing to a tree must
    // succeed. The rejections belong to the step that turns the tree into a cache.
    ASSERT_TRUE(tree);
    auto from_tree = qm::json::from_value<Notes>(*tree);
    EXPECT_EQ(read.has_value(), from_tree.has_value());
    if (read) {
      EXPECT_EQ(dump(*read), c.outcome);
    } else {
      // Searching backwards from position 0 can only match at the very start, so this is a prefix
      // test and the message may continue after it.
      EXPECT_EQ(read.error().message.rfind(c.outcome, 0), 0u) << read.error().message;
    }
  }
}

TEST(KeyedCache, TextKeysSearchAndCompareByteForByte) {
  Tags t;
  t.add_vec({Tag{"Resistor", 1}, Tag{"resistor array", 2}, Tag{"Capacitor", 3}});
  EXPECT_EQ(t.search(""), t.values());
  EXPECT_EQ(t.search("sist"), (std::vector<Tag>{Tag{"Resistor", 1}, Tag{"resistor array", 2}}));
  // Capital letters do not match "Resistor", so nothing is found. The failed select further down
  // likewise leaves nothing selected.
  EXPECT_EQ(t.search("RES"), std::vector<Tag>{});
  EXPECT_TRUE(t.exists("Resistor"));
  EXPECT_FALSE(t.exists("resistor"));
  EXPECT_FALSE(t.select("CAPACITOR"));
  EXPECT_FALSE(t.is_selected("Capacitor"));
}

// The index against a plain list scanned from the front, over random additions, edits and removals
// (single keys and many at once) on a cache that starts with repeated keys.
TEST(KeyedCache, IndexAgreesWithAFrontScan) {
  // The reference result: entries in order, repeated keys included. The pointer returned by
  // `first` points into this list and holds only until the list is next changed.
  std::vector<std::pair<int64_t, Note>> model;
  auto first = [&](int64_t k) -> const Note* {
    for (const auto& [key, v] : model)
      if (key == k) return &v;
    return nullptr;
  };
  std::vector<qm::data::cache::Item<int64_t, Note>> start;
  for (int64_t k : {3, 1, 3, 4, 1, 1}) {
    // The size is read before the push, so the texts run from s0 to s5 and tell the repeated
    // entries of keys 3 and 1 apart.
    start.push_back({k, note(k, "s" + std::to_string(start.size()))});
    model.emplace_back(k, start.back().value);
  }
  Notes c = Notes::from_items(start);
  // The fixed seed makes each run use the same sequence, so a reported step number can be
  // reproduced.
  std::mt19937 rng(7);
  for (int step = 0; step < 3000; ++step) {
    // Gives keys from -2 to 9. The cast comes before the subtraction because the generator's
    // result is unsigned and would wrap around below zero.
    const int64_t k = int64_t(rng() % 12) - 2;
    const std::string text = std::to_string(step);
    switch (rng() % 6) {
      case 0: {
        bool absent = first(k) == nullptr;
        ASSERT_EQ(c.add(k, note(k, text)), absent);
        if (absent) model.emplace_back(k, note(k, text));
        break;
      }
      case 1: {
        bool present = first(k) != nullptr;
        ASSERT_EQ(c.edit(k, note(k, text)), present);
        // Replaces the first match only and then stops, as the cache's edit does with a repeated
        // key.
        for (auto& [key, v] : model)
          if (key == k) {
            v = note(k, text);
            break;
          }
        break;
      }
      case 2:
        c.rm(k);
        std::erase_if(model, [&](const auto& e) { return e.first == k; });
        break;
      case 3: {
        // Entries of one key may split: the test is on the stored text.
        auto keep = [&](const Note& n) { return (n.text.back() - '0' + k) % 3 != 0; };
        c.retain([&](const auto& e) { return keep(e.value); });
        std::erase_if(model, [&](const auto& e) { return !keep(e.second); });
        break;
      }
      case 4: {
        // As a document would hold it: the entries again, with a second entry for the key.
        std::vector<qm::data::cache::Item<int64_t, Note>> items(c.begin(), c.end());
        items.push_back({k, note(k, text)});
        c = Notes::from_items(std::move(items));
        model.emplace_back(k, note(k, text));
        break;
      }
      default:
        c.add_vec({note(k, text), note(k + 1, text)});
        // The model follows add_vec by adding each key only when it is absent. Here k + 1 can
        // reach 10, one more than the other operations use.
        for (int64_t kk : {k, k + 1})
          if (!first(kk)) model.emplace_back(kk, note(kk, text));
        break;
    }
    ASSERT_EQ(c.len(), model.size());
    // Covers each key that can occur, -2 to 10, so absent keys are checked for a null result after
    // each step too.
    for (int64_t q = -2; q < 11; ++q) {
      const Note* want = first(q);
      const Note* got = c.get_value(q);
      ASSERT_EQ(got == nullptr, want == nullptr) << "step " << step << " key " << q;
      if (want) {
        ASSERT_EQ(*got, *want) << "step " << step << " key " << q;
      }
    }
  }
  std::vector<int64_t> model_keys;
  for (const auto& [key, v] : model) model_keys.push_back(key);
  EXPECT_EQ(c.keys(), model_keys);
}

// The shared server-sync form over a plain cache, with the server's answers given directly.
TEST(KeyedCache, SharedServerSyncRules) {
  using Remote = qm::data::cache::RemoteConnection<int64_t, Note>;
  using Answer = qm::data::cache::AddAnswer<Note>;
  using qm::Error;
  qm::test::LogCapture log;
  const std::string_view kFail = "[qm-api] notes add_remote failed: ";

  // Sending a creation: the existence check runs only for a key other than 0, and only a positive
  // answer stops the creation.
  std::vector<std::string> sent;
  // Records which callbacks run and in what order. The list is cleared on each call, so the checks
  // below see one attempt at a time.
  auto send = [&](int64_t key, bool on_server) {
    sent.clear();
    return Remote::send_add(
        key,
        [&](int64_t k) {
          sent.push_back("check " + std::to_string(k));
          return on_server;
        },
        [&]() -> qm::Result<Note> {
          sent.push_back("create");
          return note(40, "made");
        });
  };
  // The server would report the key as present, but with key 0 it is not asked, and the creation
  // goes ahead.
  EXPECT_EQ(send(0, true).kind, Answer::Kind::Created);
  EXPECT_EQ(sent, (std::vector<std::string>{"create"}));
  EXPECT_EQ(send(5, true).kind, Answer::Kind::Exists);
  EXPECT_EQ(sent, (std::vector<std::string>{"check 5"}));
  EXPECT_EQ(send(5, false).kind, Answer::Kind::Created);
  EXPECT_EQ(sent, (std::vector<std::string>{"check 5", "create"}));

  Notes c;
  c.add_vec({note(1, "a"), note(2, "b")});
  // Key 2 stays selected through the steps below until it is removed, so their dumps also show
  // that applying answers leaves the selection alone.
  c.select(2);
  // A created record is stored under the key the server assigned, replacing a present value.
  EXPECT_EQ(Remote::apply_add(c, Answer::created(note(3, "c")), kFail), std::make_pair(true, int64_t{3}));
  EXPECT_EQ(Remote::apply_add(c, Answer::created(note(1, "A")), kFail), std::make_pair(true, int64_t{1}));
  EXPECT_FALSE(Remote::apply_add(c, Answer::exists(), kFail).first);
  EXPECT_FALSE(Remote::apply_add(c, Answer::failed(Error("no")), kFail).first);
  // Only the failure is logged, as the prefix followed by the error's message. An existing record
  // returns false silently. Taking the lines also empties the log, so each later check sees only
  // what came after.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"[qm-api] notes add_remote failed: no"}));
  EXPECT_EQ(dump(c), "1=A 2=b 3=c [sel 2]");

  // add_vec_remote: one answer per value up to the first that is not created; none is a failure.
  auto answers = Remote::send_add_vec({note(0, "x"), note(0, "y"), note(0, "z")}, [](const Note& n) {
    // "x" is created under 7, "y" fails, and "z" is not sent, so there are two answers and key 8
    // is not used.
    return n.text == "y" ? Answer::failed(Error("busy"))
                         : Answer::created(note(n.text == "x" ? 7 : 8, n.text));
  });
  ASSERT_EQ(answers.size(), 2u);
  // The result is false because of the second answer, yet the first is still applied: 7=x appears
  // in the dump below. The empty list on the next line is false without logging anything.
  EXPECT_FALSE(Remote::apply_add_vec(c, std::move(answers), kFail));
  EXPECT_FALSE(Remote::apply_add_vec(c, {}, kFail));
  EXPECT_TRUE(Remote::apply_add_vec(c, {Answer::created(note(9, "i"))}, kFail));
  EXPECT_EQ(log.take(), (std::vector<std::string>{"[qm-api] notes add_remote failed: busy"}));
  EXPECT_EQ(dump(c), "1=A 2=b 3=c 7=x 9=i [sel 2]");

  // get_remote keeps a cached copy; update_local replaces cached entries only.
  EXPECT_FALSE(Remote::apply_get(c, note(2, "server")));
  EXPECT_TRUE(Remote::apply_get(c, note(4, "d")));
  EXPECT_FALSE(Remote::apply_get(c, qm::fail("gone")));
  EXPECT_TRUE(Remote::apply_update(c, 3, note(3, "C")));
  EXPECT_FALSE(Remote::apply_update(c, 5, note(5, "e")));
  EXPECT_EQ(dump(c), "1=A 2=b 3=C 7=x 9=i 4=d [sel 2]");

  // edit_remote stores the value sent, and is false for a key that is not cached.
  EXPECT_TRUE(Remote::apply_edit(c, 7, note(7, "X"), {}, "[qm-api] notes edit_remote failed: "));
  EXPECT_FALSE(Remote::apply_edit(c, 8, note(8, "h"), {}, "[qm-api] notes edit_remote failed: "));
  EXPECT_FALSE(
      Remote::apply_edit(c, 1, note(1, "no"), qm::fail("denied"), "[qm-api] notes edit_remote failed: "));
  EXPECT_EQ(log.take(), (std::vector<std::string>{"[qm-api] notes edit_remote failed: denied"}));

  // rm_remote: a refusal changes nothing; success removes the key and its selection.
  EXPECT_FALSE(Remote::apply_rm(c, 2, qm::fail("refused")));
  // An empty status stands for success. The refusal above is returned as false but not logged, as
  // the empty log below confirms.
  EXPECT_TRUE(Remote::apply_rm(c, 2, {}));
  EXPECT_EQ(dump(c), "1=A 3=C 7=X 9=i 4=d");
  EXPECT_TRUE(log.take().empty());

  // import_remote: appends, replaces as the rule says, removes nothing; a failed list changes nothing.
  auto longer = [](const Note& cached, const Note& fetched) {
    return fetched.text.size() > cached.text.size();
  };
  // "CC" is longer than "C" and replaces it, 5 is new and is appended, while "A" and "D" are no
  // longer than the cached texts and are ignored. Keys 7 and 9 are not in the list and stay.
  Remote::apply_import(c, std::vector<Note>{note(3, "CC"), note(1, "A"), note(5, "e"), note(4, "D")}, longer);
  EXPECT_EQ(dump(c), "1=A 3=CC 7=X 9=i 4=d 5=e");
  Remote::apply_import(c, qm::fail("down"), longer);
  EXPECT_EQ(dump(c), "1=A 3=CC 7=X 9=i 4=d 5=e");

  // init_remote empties first, also when the list fails.
  c.select(1);
  EXPECT_TRUE(
      Remote::apply_init(c, std::vector<Note>{note(6, "f"), note(6, "g")}, "[qm-api] notes init failed: "));
  // Of the two values with key 6 the first is kept, and the earlier entries and the selection of 1
  // are gone.
  EXPECT_EQ(dump(c), "6=f");
  EXPECT_FALSE(Remote::apply_init(c, qm::fail("down"), "[qm-api] notes init failed: "));
  EXPECT_TRUE(c.is_empty());
  // The failed import above left no line here, so only the failed init is logged.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"[qm-api] notes init failed: down"}));
}

}  // namespace
}  // namespace keyed_cache_test
