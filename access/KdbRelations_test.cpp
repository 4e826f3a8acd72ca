/*
 * Checks the relation value without a database: entries are set up with chosen stored and new ids,
 * edited, and then judged by their joined text and by the id pairs a post would write. Changes
 * reduces PendingChanges to those pairs, so expectations read as stored id to new id. CommitChange
 * stands in for a finished post.
 */
#include "access/KdbRelations.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/classlib/SysUtils.h"

namespace {

using KdbDataSet::AssignRelationText, KdbDataSet::SplitRelationText, KdbDataSet::TRelationLinkChange,
    KdbDataSet::TRelations, KdbDataSet::TResolvedRelationPart;

// Leaves out the entry index, so comparisons cover the ids and their order alone.
struct Pair {
  int32_t Stored, New;
  bool operator==(const Pair&) const = default;
};

std::vector<Pair> Changes(const TRelations& Relations) {
  std::vector<Pair> pairs;
  for (const TRelationLinkChange& c : Relations.PendingChanges()) pairs.push_back({c.StoredRecordId, c.NewRecordId});
  return pairs;
}

TEST(KdbRelationsTest, TheTextShowsTheLinksThatStayAfterThePost) {
  TRelations relations;
  relations.Add(3, 3, "Meier");
  // New id 0 keeps this entry out of the text despite its name; the next one is left out for its
  // empty text.
  relations.Add(5, 0, "Schulz");
  relations.Add(7, 7, "");
  relations.Add(-1, 9, "Adler");
  EXPECT_EQ(relations.GetText(), "Meier/Adler");
  relations.Clear();
  EXPECT_EQ(relations.Count(), 4);
  EXPECT_EQ(relations.Items(0), nullptr);
  EXPECT_EQ(relations.GetText(), "");
  // A place emptied by Clear takes a new entry that is not stored yet.
  relations.SetItem(1, 4, "Berg");
  // Index 5 lies past the 4 places, so the list grows to 6 and place 4 stays null, which GetText
  // has to skip.
  relations.SetItem(5, 6, "Kuhn");
  EXPECT_EQ(relations.Count(), 6);
  EXPECT_EQ(relations.Items(1)->StoredRecordId, -1);
  EXPECT_EQ(relations.GetText(), "Berg/Kuhn");
  EXPECT_EQ(relations.Items(-1), nullptr);
  EXPECT_EQ(relations.Items(6), nullptr);
}

TEST(KdbRelationsTest, APostWritesOnlyTheChangedLinks) {
  TRelations relations;
  relations.Add(3, 3, "Meier");
  relations.Add(5, 5, "Schulz");
  relations.ClearNewIds();
  // Choosing the stored id again cancels the removal mark, so this link yields no change.
  relations.SetItem(0, 3, "Meier");
  relations.SetItem(1, 8, "Adler");
  relations.SetItem(2, 9, "Kuhn");
  EXPECT_EQ(Changes(relations), (std::vector<Pair>{{5, 8}, {-1, 9}}));
  // A link added and taken back before a post leaves nothing to write.
  relations.SetItem(3, 4, "Berg");
  relations.SetItem(3, 0, "");
  EXPECT_EQ(Changes(relations).size(), 2u);
  // The loop runs over the list PendingChanges returned once, so committing entries does not alter
  // what is being walked.
  for (const TRelationLinkChange& c : relations.PendingChanges()) relations.CommitChange(c.Index);
  EXPECT_TRUE(Changes(relations).empty());
  EXPECT_EQ(relations.GetText(), "Meier/Adler/Kuhn");
  // Removing a stored link writes its deletion.
  relations.ClearNewIds();
  // The "Berg" entry still has stored id -1 and new id 0, so it adds no fourth pair.
  EXPECT_EQ(Changes(relations), (std::vector<Pair>{{3, 0}, {8, 0}, {9, 0}}));
}

TEST(KdbRelationsTest, RelationTextsSplitAtTheSeparator) {
  EXPECT_EQ(SplitRelationText("Meier/Schulz"), (std::vector<std::string>{"Meier", "Schulz"}));
  EXPECT_EQ(SplitRelationText("/Meier//Schulz/"), (std::vector<std::string>{"Meier", "Schulz"}));
  EXPECT_TRUE(SplitRelationText("").empty());
  EXPECT_EQ(SplitRelationText("Meier"), (std::vector<std::string>{"Meier"}));
}

TEST(KdbRelationsTest, ATextWithAnUnresolvedPartLeavesTheValueAsItWas) {
  const std::map<std::string, int32_t> ids = {{"Meier", 3}, {"Schulz", 5}, {"Adler", 8}};
  const auto resolve = [&](const std::string& Part) {
    const auto found = ids.find(Part);
    if (found == ids.end()) throw EConvertError("\"" + Part + "\" unknown");
    return TResolvedRelationPart{found->second, Part};
  };
  TRelations relations;
  relations.Add(3, 3, "Meier");
  relations.Add(5, 5, "Schulz");
  relations.Add(7, 7, "Kuhn");
  // "Meier" and "Adler" resolve before "Mayer" throws, so this would expose an assignment that
  // changed entries part by part.
  EXPECT_THROW(AssignRelationText(relations, "Meier/Adler/Mayer", resolve), EConvertError);
  EXPECT_EQ(relations.GetText(), "Meier/Schulz/Kuhn");
  EXPECT_TRUE(Changes(relations).empty());

  AssignRelationText(relations, "Meier/Adler", resolve);
  EXPECT_EQ(relations.GetText(), "Meier/Adler");
  // Parts meet entries by position: entry 0 keeps 3, entry 1 goes from 5 to 8, and entry 2 has no
  // part left and is removed.
  EXPECT_EQ(Changes(relations), (std::vector<Pair>{{5, 8}, {7, 0}}));
  // An empty text has no parts, so the entries all stay marked for removal.
  AssignRelationText(relations, "", resolve);
  EXPECT_EQ(relations.GetText(), "");
}

}  // namespace
