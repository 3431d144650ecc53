/*
 * Checks how lf_checkInlineRegcodes, followed by lf_processOfflineRegcodes, merges regcodes into
 * RegcodeTable and SpecialTitles. The sources are taken in order, and each may replace a regcode
 * set by an earlier one: the atc ids of ScannedLiveries, then the AIG file written through
 * gf_encryptText, then the files in input/my_regcodes. Each table row writes its input files,
 * indexes four installed titles and runs both steps. It then checks the table, the two report
 * files, the special titles and the log lines it wrote. All rows run inside one test, so each row
 * clears files, index and ScannedLiveries itself.
 */
#include "liveries/regcode_merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.h"
#include "support/livery_world.h"

namespace {

using testing::Contains;
using testing::IsEmpty;

// SetUp reads the world database and TearDown resets it, once for all the rows of a test.
class RegcodeMerge : public testing::Test {
protected:
    void SetUp() override { readWorldDbase(); }
    void TearDown() override { resetLiveryWorld(); }
    WorkingFolder dir;
};

TEST_F(RegcodeMerge, SourcesInOrder)
{
    // Gives title B both G-ONE, already held by A through its atc id, and the new G-NEW.
    const std::string aig = R"(<AIG-regcodes>
  <livery title="B" reg="G-ONE,G-NEW"/>
</AIG-regcodes>)";
    struct Row {
        const char* name;
        std::list<Livery> scanned;           // with their atc_id
        std::optional<std::string> aigFile;  // the encrypted file's plain text; "" = not encrypted at all
        std::optional<std::string> myFile;   // input/my_regcodes/mine.txt
        std::map<std::string, std::string> table;
        std::vector<std::string> inlineReport;  // empty: no file
        std::vector<std::string> offlineReport;
        std::vector<std::string> special;
        std::vector<std::string> logged;
    };
    // Title A of the index with atc id G-ONE, the in-line source shared by two rows.
    const auto a = livery("AAA", "B738", "A", false, "G-ONE");
    // In these rows, a clash among atc ids keeps the first title and reports the later ones. The
    // AIG file and then my_regcodes each replace G-ONE, ending with C. Titles not in the index,
    // like Ghost, are ignored even when marked with #. A missing or unreadable AIG file doesn't
    // stop my_regcodes from counting, and a line with a bad regcode length is skipped while the
    // next line still counts. A my_regcodes line with one regcode, as C;G-ONE, makes its title
    // special.
    const Row rows[] = {
        {"in-line: a clash keeps the first livery",
         {a, livery("BBB", "A320", "D", false, "G-ONE"), livery("AAA", "B738", "B", false, "G-TWO")},
         std::nullopt,
         std::nullopt,
         {{"G-ONE", "A"}, {"G-TWO", "B"}},
         {"G-ONE 'D' => already in use by 'A'"},
         {},
         {},
         {"1 in-line regcode clashes, see 'output/errors/InlineRegcodes.txt'"}},
        {"in-line, then the AIG file, then my_regcodes",
         {a},
         aig,
         "C;G-ONE\n",
         {{"G-ONE", "C"}, {"G-NEW", "B"}},
         {},
         {"Processing file input/AIG-regcodes.xml", "   regcode G-ONE for 'B', instead of the same for 'A'",
          "1 new regcode added, 1 regcode replaced", "Processing files in input/my_regcodes",
          "   regcode G-ONE for 'C', instead of the same for 'B'",
          "0 new regcodes added, 1 regcode replaced, 1 regcode defined as special"},
         {"C"},
         {"Offline regcode files processed, results can be found in 'output/info/OfflineRegcodes.txt'",
          "1 special liveries"}},
        {"titles not installed change nothing, special or not",
         {a},
         std::nullopt,
         "Ghost;G-ONE\nGhost;ABC,DEF;#\n",
         {{"G-ONE", "A"}},
         {},
         {"Processing files in input/my_regcodes", "0 new regcodes added"},
         {},
         {}},
        {"no AIG file: my_regcodes still counts",
         {},
         std::nullopt,
         "B;G-TWO,G-THR\nC;G-FOUR,G-FIVE;#\n",
         {{"G-TWO", "B"}, {"G-THR", "B"}, {"G-FOUR", "C"}, {"G-FIVE", "C"}},
         {},
         {"Processing files in input/my_regcodes", "4 new regcodes added, 1 regcode defined as special"},
         {"C"},
         {}},
        {"a corrupt AIG file: my_regcodes still counts",
         {},
         "",
         "B;G-TWO,G-THR\n",
         {{"G-TWO", "B"}, {"G-THR", "B"}},
         {},
         {"Processing files in input/my_regcodes", "2 new regcodes added"},
         {},
         {}},
        {"errors in my_regcodes are shown",
         {},
         std::nullopt,
         "B;G\nC;G-SIX\n",
         {{"G-SIX", "C"}},
         {},
         {"Processing files in input/my_regcodes", "1 new regcode added, 1 regcode defined as special"},
         {"C"},
         {"There were errors processing the regcode files in folder 'input/my_regcodes', see Log.txt"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the files a previous row left.
        for (const char* p : {"input/AIG-regcodes.enc", "input/my_regcodes", "output/errors", "output/info"})
            std::filesystem::remove_all(dir / p);
        if (row.aigFile)
            writeWholeFile(dir / "input/AIG-regcodes.enc",
                           row.aigFile->empty() ? std::string(100, 'x') : gf_encryptText(DataDecryptionKey, *row.aigFile));
        if (row.myFile) {
            std::filesystem::create_directories(dir / "input/my_regcodes");
            writeWholeFile(dir / "input/my_regcodes/mine.txt", *row.myFile);
        }
        // Installed titles are A, B and C of AAA B738 and D of BBB A320; any other title counts as
        // not installed.
        lf_indexLiveries({livery("AAA", "B738", "A"), livery("AAA", "B738", "B"), livery("AAA", "B738", "C"),
                          livery("BBB", "A320", "D")});
        ScannedLiveries = row.scanned;
        // Only log lines written from here on are matched against the row.
        const std::size_t from = dir.logLines().size();

        lf_checkInlineRegcodes();
        lf_processOfflineRegcodes();

        std::map<std::string, std::string> table;
        for (const auto& [regcode, title] : RegcodeTable) table[regcode] = std::string(title);
        EXPECT_EQ(table, row.table);
        for (const auto& [regcode, title] : RegcodeTable)
            EXPECT_EQ(title.data(), lf_findScannedTitle(title).data());  // views into the index
        if (row.inlineReport.empty())
            EXPECT_FALSE(std::filesystem::exists(dir / inlineRegcodesPath));
        else
            EXPECT_EQ(fileLines(dir / inlineRegcodesPath), row.inlineReport);
        if (row.offlineReport.empty())
            EXPECT_FALSE(std::filesystem::exists(dir / offlineRegcodesPath));
        else
            EXPECT_EQ(fileLines(dir / offlineRegcodesPath), nativePaths(row.offlineReport));
        EXPECT_EQ(std::vector<std::string>(SpecialTitles.begin(), SpecialTitles.end()), row.special);
        // The set must hold as many titles as the list, so the two stay in step.
        EXPECT_EQ(SpecialTitleSet.size(), row.special.size());
        std::vector<std::string> lines = dir.logLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(from));
        for (const std::string& l : row.logged) EXPECT_THAT(lines, Contains(nativePath(l)));
        // Processing must leave no plain XML of the AIG data on disk, even though the log names
        // that path.
        EXPECT_FALSE(std::filesystem::exists(dir / "input/AIG-regcodes.xml"));
        // Clears the index and the scanned list for the next row.
        gf_clearLiveryIndexes();
        ScannedLiveries.clear();
    }
}

}  // namespace
