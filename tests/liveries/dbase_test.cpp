/*
 * Tests reading the aircraft database into global tables. It covers the encrypted file path
 * through gf_readDbase, the XML reading through gf_readDbaseDocument, and the lookups built on the
 * tables: type categories, wingspans, model fixes, registration records, short codes and
 * publishers. Each case builds a variant of minimalDbaseXml by text replacement. readText turns
 * any exception into its message, so a row compares a single string, and the tables it filled are
 * then checked directly. The fixture clears the tables after each test. One test checks that
 * checking a downloaded file leaves the installed tables, services and log unchanged.
 */
#include "liveries/dbase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include <pugixml.hpp>

#include "core/errors.h"
#include "core/fmt.h"
#include "core/livery_services.h"
#include "core/livery_services_fake.h"
#include "support/dbase_fixture.h"

namespace {

// The text with its first `from` replaced by `to` (the row fails when absent).
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first match is replaced. When `from` is absent, a non-fatal failure naming it is
    // recorded and the text comes back unchanged, so the row goes on but is already marked failed.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The minimal database with one more element inside a section.
std::string withElement(const std::string& section, const std::string& element)
{
    // Inserts just before the first closing tag of the section. For example, withElement("fixes",
    // X) puts X right before "</fixes>".
    return replaced(minimalDbaseXml, "</" + section + ">", element + "</" + section + ">");
}

// Reads the text as the database document; the exception's text, or "" when it reads.
std::string readText(const std::string& text)
{
    // The text must parse as XML; only errors from reading the document as a database are returned
    // as messages.
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(text.c_str()));
    try {
        gf_readDbaseDocument(doc);
    } catch (const std::exception& e) {
        return e.what();
    }
    // "" means the document was read without an exception; the tables it filled stay filled for
    // the caller to check.
    return "";
}

class Dbase : public testing::Test {
protected:
    // Clears the tables after every test, so no test sees data read by another.
    void TearDown() override { resetDbaseTables(); }
    // The test's working folder; its log lines are what several tests compare.
    WorkingFolder dir;
};

TEST_F(Dbase, ReadsTheEncryptedFileAndRemovesThePlainOne)
{
    // Only the encrypted file is written. After the read it must still exist, and no plain
    // dbase.xml may be left beside it.
    dir.writeEncrypted("input/dbase.enc", minimalDbaseXml);
    EXPECT_TRUE(gf_readDbase());
    EXPECT_FALSE(std::filesystem::exists(dir / "input/dbase.xml"));
    EXPECT_TRUE(std::filesystem::exists(dir / "input/dbase.enc"));
    // The log holds exactly the publisher count and the record count.
    EXPECT_EQ(dir.logLines(), (std::vector<std::string>{"   1 publishers", "2 dbase records read"}));

    EXPECT_EQ(KnownTypes, (StringSet{"A320", "B738", "B744", "B763", "C172", "C56X", "EC35", "F16"}));
    EXPECT_EQ(CategoryTypeSets[static_cast<std::size_t>(AcCategory::Heavy)], (StringSet{"B744", "B763"}));
    // The Light set is empty in the minimal data; types in no set count as Light, as
    // TypeCategoryPrecedence shows.
    EXPECT_TRUE(CategoryTypeSets[static_cast<std::size_t>(AcCategory::Light)].empty());
    EXPECT_EQ(CargoTypes, StringSet{"B74F"});
    EXPECT_EQ(SimilarTypeGroups, (std::vector<std::vector<std::string>>{{"A320", "B738"}}));
    EXPECT_EQ(IcaoAirlines, (StringSet{"AAA", "BAW", "CGX", "EZY", "ZZZ"}));
    EXPECT_EQ(CargoOperators, StringSet{"CGX"});
    EXPECT_EQ(PublisherAliases, (std::vector<std::vector<std::string>>{{"PubA", "Pub A"}}));
    EXPECT_EQ(TypeFixes.at("B73H"), "B738");
    EXPECT_EQ(SimAddonAirports, StringSet{"KLAX"});
    ASSERT_EQ(ThirdPartyAirports.size(), 1u);
    EXPECT_EQ(ThirdPartyAirports[0].publisher, "PubA");
    EXPECT_EQ(ThirdPartyAirports[0].airports, (std::vector<std::string>{"EHAM123", "EGLL87"}));
    // 64.4 m is the larger of the two spans in the minimal data's wingspans section, scaled to the
    // half-span unit.
    EXPECT_DOUBLE_EQ(maxHalfWingspan, 64.4 * halfSpanNmPerMetre);

    // Core's shorthands reach the tables through the installed services.
    EXPECT_EQ(gf_typeCategory("B738"), AcCategory::Large);
    EXPECT_TRUE(gf_isKnownType("C172"));
    EXPECT_DOUBLE_EQ(gf_halfWingspan("B744"), 64.4 * halfSpanNmPerMetre);
    EXPECT_DOUBLE_EQ(liveryServices().largestHalfWingspan(), 64.4 * halfSpanNmPerMetre);
    // A registration record from the minimal data, with airline, type and operator filled and
    // cargo false.
    const auto record = gf_findDbaseRecord("DABCD");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->registration, "DABCD");
    EXPECT_EQ(record->airline, "DLH");
    EXPECT_EQ(record->type, "A320");
    EXPECT_EQ(record->op, "EWG");
    EXPECT_FALSE(record->cargo);
}

// Every way the read fails leaves no plain file and no table filled.
TEST_F(Dbase, FailedReads)
{
    // setup writes this case's files; what is the expected message, after conversion to this
    // system's path separators.
    struct Row {
        const char* name;
        std::function<void()> setup;
        std::string what;
    };
    const Row rows[] = {
        {"no dbase.enc", [] {}, "input/dbase.enc not available"},
        {"a cut dbase.enc",
         [&] {
             // Only the first 100 bytes of a good encrypted file are kept, so decryption fails
             // part-way.
             writeWholeFile(dir / "input/dbase.enc",
                            gf_encryptText(DataDecryptionKey, minimalDbaseXml).substr(0, 100));
         },
         "input/dbase.enc stream decrypt failed"},
        {"not XML", [&] { dir.writeEncrypted("input/dbase.enc", "<aircrafts><aircraft"); },
         "60: 'input/dbase.xml' not read because of Error parsing start element tag"},
        {"an empty required section",
         [&] {
             dir.writeEncrypted("input/dbase.enc",
                                replaced(minimalDbaseXml, R"(<ICAO codes="CGX"/>)", R"(<ICAO codes=""/>)"));
         },
         "61: In XML file section [cargo_operators], element [ICAO], attribute [codes] is empty."},
        {"a plain dbase.xml left from before is no database", [&] { writeWholeFile(dir / "input/dbase.xml", "x"); },
         "input/dbase.enc not available"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the encrypted file before each setup, so a file written by one row never reaches
        // the next.
        std::filesystem::remove(dir / "input/dbase.enc");
        row.setup();
        std::string what;
        try {
            // Only the exception matters here; the return value is ignored.
            gf_readDbase();
        } catch (const std::exception& e) {
            what = e.what();
        }
        EXPECT_EQ(what, nativePath(row.what));
        // After any failure, neither the type tables nor the records hold anything.
        EXPECT_TRUE(KnownTypes.empty());
        EXPECT_TRUE(DbaseRecords.empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "input/dbase.xml"));
    }
}

// The update check reads a downloaded dbase.enc before it replaces the old one,
// while the program may already answer from its tables: the check reads into
// tables of its own, installs nothing and logs nothing, whatever the file holds.
TEST_F(Dbase, TheCheckOfADownloadLeavesTheProgramsTables)
{
    dir.writeEncrypted("input/dbase.enc", minimalDbaseXml);
    ASSERT_TRUE(gf_readDbase());
    // Copies of the tables after the real read; every row must leave them exactly as they are.
    const StringSet knownTypes = KnownTypes;
    const auto heavy = CategoryTypeSets[static_cast<std::size_t>(AcCategory::Heavy)];
    const auto publishers = PublisherAliases;
    const auto wingspans = Wingspans;
    const auto fixes = TypeFixes;
    const auto addons = SimAddonAirports;
    const double maxSpan = maxHalfWingspan;
    const std::size_t logLines = dir.logLines().size();
    // Its address is compared after each check, which proves the check installed no services of
    // its own.
    LiveryServicesFake installed;  // a reading that installs the services replaces it
    struct Row {
        const char* name;
        std::string plain;  // the downloaded file's text
        std::string problem;
    };
    // The good row adds A388 to two type lists and a 9V-SKA record. Even this record must stay out
    // of the program's tables. Removing simaddonsP3D gives the same empty-attribute message as an
    // empty one.
    const Row rows[] = {
        {"another good database",
         replaced(replaced(replaced(minimalDbaseXml, "B738,A320,B744", "B738,A320,B744,A388"), "B744,B763", "B744,B763,A388"),
                  R"(<db reg="G-ABCD")", R"(<db reg="9V-SKA" airl="SIA" type="A388" opr=""/><db reg="G-ABCD")"),
         ""},
        {"an empty required section", replaced(minimalDbaseXml, R"(<ICAO codes="CGX"/>)", R"(<ICAO codes=""/>)"),
         "61: In XML file section [cargo_operators], element [ICAO], attribute [codes] is empty."},
        {"a required section missing after good ones", replaced(minimalDbaseXml, R"(<simaddonsP3D><simaddonP3D arpts="KLAX"/></simaddonsP3D>)", ""),
         "61: In XML file section [simaddonsP3D], element [simaddonP3D], attribute [arpts] is empty."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Written as download.part, not over input/dbase.enc.
        dir.writeEncrypted("download.part", row.plain);
        // "" for a readable database, otherwise the same message a start-up read would throw.
        EXPECT_EQ(dbaseFileProblem(dir / "download.part"), row.problem);
        EXPECT_EQ(KnownTypes, knownTypes);
        EXPECT_EQ(CategoryTypeSets[static_cast<std::size_t>(AcCategory::Heavy)], heavy);
        EXPECT_EQ(PublisherAliases, publishers);
        EXPECT_EQ(Wingspans, wingspans);
        EXPECT_EQ(TypeFixes, fixes);
        EXPECT_EQ(SimAddonAirports, addons);
        EXPECT_EQ(maxHalfWingspan, maxSpan);
        // Still the two records of the minimal data, and 9V-SKA is not found.
        EXPECT_EQ(DbaseRecords.size(), 2u);
        EXPECT_FALSE(dbaseFindRecord("9V-SKA"));
        // Short codes are still found in the program's own tables.
        EXPECT_EQ(findShortCode("DABCD livery"), "DABCD");
        EXPECT_EQ(&liveryServices(), &installed) << "the services stay as installed";
        EXPECT_EQ(dir.logLines().size(), logLines) << "the start-up's reading logs the file";
    }
}

TEST_F(Dbase, RequiredAndOptionalSections)
{
    struct Row {
        const char* section;
        const char* element;
        const char* attribute;
        bool required;
    };
    const Row rows[] = {
        {"aircrafts", "aircraft", "types", true},
        {"high_performance", "hpf", "types", true},
        {"heavy", "hvy", "types", true},
        {"large", "lar", "types", true},
        {"buzjet", "bzj", "types", true},
        {"rotorcraft", "rot", "types", true},
        {"cargo_types", "cargo_type", "types", true},
        {"ICAO_airlines", "ICAO", "codes", true},
        {"cargo_operators", "ICAO", "codes", true},
        {"simaddonsP3D", "simaddonP3D", "arpts", true},
        {"similar_types", "similar", "types", false},
        {"publishers", "pub", "names", false},
        {"wingspans", "wingspan", "type", false},
        {"fixes", "fx", "wro", false},
        {"thirdpartiesP3D", "thirdpartieP3D", "pub", false},
        {"dbase", "db", "reg", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.section);
        // Each section is tried two ways: cut out entirely, and replaced by one element whose
        // attribute is empty.
        const std::string section = row.section;
        const auto begin = minimalDbaseXml.find("<" + section + ">");
        // The end lies just past the closing tag, which is the section name plus three characters
        // for "</" and ">". For "heavy", the tag "</heavy>" is 8 characters.
        const auto end = minimalDbaseXml.find("</" + section + ">") + section.size() + 3;
        ASSERT_NE(begin, std::string::npos);
        const std::string without = minimalDbaseXml.substr(0, begin) + minimalDbaseXml.substr(end);
        const std::string empty = minimalDbaseXml.substr(0, begin) + "<" + section + "><" + row.element + " " +
                                  row.attribute + "=\"\"/></" + section + ">" + minimalDbaseXml.substr(end);
        // Both variants must give the same result: message 61 for a required section, "" for an
        // optional one.
        const std::string expected =
            row.required ? vr::format("61: In XML file section [{}], element [{}], attribute [{}] is empty.",
                                      row.section, row.element, row.attribute)
                         : "";
        EXPECT_EQ(readText(without), expected);
        EXPECT_EQ(readText(empty), expected);
        // readText leaves the tables filled, so they are cleared before the next section.
        resetDbaseTables();
    }
    // A list of one empty piece is not empty (and "" is still no known type).
    EXPECT_EQ(readText(replaced(minimalDbaseXml, R"(types="F16")", R"(types=",")")), "");
    // The set holds just one empty string.
    EXPECT_EQ(CategoryTypeSets[static_cast<std::size_t>(AcCategory::HighPerf)], StringSet{""});
    // "" is not a known type, yet its category comes from the high-performance set, so the
    // category lookup does not require a known type.
    EXPECT_FALSE(dbaseIsKnownType(""));
    EXPECT_EQ(dbaseTypeCategory(""), AcCategory::HighPerf);
}

TEST_F(Dbase, TypeCategoryPrecedence)
{
    // B738 and EC35 are added to heavy, and a second hvy element adds F16, so the rows show both
    // which category wins and that a later element of a section is read too.
    ASSERT_EQ(readText(replaced(minimalDbaseXml, R"(<hvy types="B744,B763"/>)",
                                R"(<hvy types="B744,B763,B738,EC35"/><hvy types="F16"/>)")),
              "");
    struct Row {
        const char* type;
        AcCategory category;
    };
    // Large wins over Heavy, and Heavy over rotorcraft and high performance. Types in no set,
    // unknown types, "" and lowercase spellings all give Light.
    const Row rows[] = {
        {"B738", AcCategory::Large},       // large and heavy
        {"B744", AcCategory::Heavy},       //
        {"EC35", AcCategory::Heavy},       // heavy and rotorcraft
        {"F16", AcCategory::Heavy},        // heavy and high performance
        {"C56X", AcCategory::Buzjets},     //
        {"C172", AcCategory::Light},       // known, in no set
        {"ZZZZ", AcCategory::Light},       // unknown
        {"", AcCategory::Light},           //
        {"b738", AcCategory::Light},       // case-sensitive
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(dbaseTypeCategory(row.type), row.category);
    }
}

TEST_F(Dbase, Wingspans)
{
    // The factor that turns metres into the unit the tables store; every expected value is written
    // in metres times this factor.
    const double nm = halfSpanNmPerMetre;
    struct Row {
        const char* name;
        std::string spans;  // the content of "wingspans"
        std::map<std::string, double, std::less<>> table;
        double max;
        std::array<double, acCategoryCount> averages;  // Light, Buzjets, Large, Heavy, HighPerf, Rotorcraft
        std::vector<std::string> warnings;
    };
    // The average over all accepted spans, taken by a category that has no span of its own. Here
    // it is (36 + 64 + 10) / 3 metres, scaled.
    const double all = (36 * nm + 64 * nm + 10 * nm) / 3;
    // In the averages row, C172 fills Light, B738 Large and B744 Heavy, while Buzjets, HighPerf
    // and Rotorcraft take the average of all. In "two of a category", A320 and B738 are both
    // Large, so Large averages 35 m, and the empty categories also take 35 m. A row with empty
    // averages expects zero in every category.
    const Row rows[] = {
        {"36 m",
         R"(<wingspan type="B738" meters="36"/>)",
         {{"B738", 0.009719222462203024}},
         0.009719222462203024,
         {36 * nm, 36 * nm, 36 * nm, 36 * nm, 36 * nm, 36 * nm},
         {}},
        {"unknown types are skipped and do not count",
         R"(<wingspan type="B738" meters="36"/><wingspan type="XXXX" meters="99"/><wingspan meters="99"/>)",
         {{"B738", 36 * nm}},
         36 * nm,
         {36 * nm, 36 * nm, 36 * nm, 36 * nm, 36 * nm, 36 * nm},
         {"===> wingspan model XXXX is not valid, skipped", "===> wingspan model  is not valid, skipped"}},
        {"the first value of a type stays, a larger later one still raises the maximum",
         R"(<wingspan type="B738" meters="36"/><wingspan type="B738" meters="50"/>)",
         {{"B738", 36 * nm}},
         50 * nm,
         {36 * nm, 36 * nm, 36 * nm, 36 * nm, 36 * nm, 36 * nm},
         {}},
        {"averages by category; a category without entries takes the average of all",
         R"(<wingspan type="B738" meters="36"/><wingspan type="B744" meters="64"/><wingspan type="C172" meters="10"/>)",
         {{"B738", 36 * nm}, {"B744", 64 * nm}, {"C172", 10 * nm}},
         64 * nm,
         {10 * nm, all, 36 * nm, 64 * nm, all, all},
         {}},
        {"two of a category", R"(<wingspan type="B738" meters="36"/><wingspan type="A320" meters="34"/>)",
         {{"A320", 34 * nm}, {"B738", 36 * nm}},
         36 * nm,
         {35 * nm, 35 * nm, 35 * nm, 35 * nm, 35 * nm, 35 * nm},
         {}},
        {"no metres is 0", R"(<wingspan type="B738"/>)", {{"B738", 0.0}}, 0.0, {}, {}},
        {"a span that is no number is skipped",
         R"(<wingspan type="B738" meters="nan"/><wingspan type="A320" meters="-3"/><wingspan type="B744" meters="6x"/>)",
         {},
         0.0,
         {},
         {"===> wingspan of B738 is not a number of metres: 'nan', skipped",
          "===> wingspan of A320 is not a number of metres: '-3', skipped",
          "===> wingspan of B744 is not a number of metres: '6x', skipped"}},
        {"none accepted", "", {}, 0.0, {}, {}},
    };
    // The exact wingspans section of the minimal data, replaced row by row.
    const std::string before = R"(<wingspans><wingspan type="B738" meters="35.8"/><wingspan type="B744" meters="64.4"/></wingspans>)";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Counted before the read, so only this row's warnings are compared.
        const auto logged = dir.logLines().size();
        ASSERT_EQ(readText(replaced(minimalDbaseXml, before, "<wingspans>" + row.spans + "</wingspans>")), "");
        EXPECT_EQ(Wingspans.size(), row.table.size());
        for (const auto& [type, span] : row.table) EXPECT_NEAR(Wingspans[type], span, 1e-15) << type;
        EXPECT_NEAR(maxHalfWingspan, row.max, 1e-15);
        for (std::size_t c = 0; c < acCategoryCount; ++c) EXPECT_NEAR(CategoryHalfWingspans[c], row.averages[c], 1e-15) << c;
        auto lines = dir.logLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
        // Keeps only warning lines, which all start with "===> ".
        std::erase_if(lines, [](const std::string& l) { return l.find("===> ") != 0; });
        EXPECT_EQ(lines, row.warnings);
    }
    // Unknown types take their category's average; known ones their own span.
    ASSERT_EQ(readText(replaced(minimalDbaseXml, before, "<wingspans>" + rows[3].spans + "</wingspans>")), "");
    EXPECT_NEAR(dbaseHalfWingspan("B744"), 64 * nm, 1e-15);
    // B763 is Heavy but has no span of its own, so it takes the Heavy average of 64 m.
    EXPECT_NEAR(dbaseHalfWingspan("B763"), 64 * nm, 1e-15);
    EXPECT_NEAR(dbaseHalfWingspan("ZZZZ"), 10 * nm, 1e-15);
    // EC35 is a rotorcraft type, a category with no entries, so it takes the average of all.
    EXPECT_NEAR(dbaseHalfWingspan("EC35"), all, 1e-15);
}

TEST_F(Dbase, FixesAndRecords)
{
    // B73X points at an invalid model and is refused. B73H is already fixed in the minimal data,
    // so the new B73H entry is skipped. Only A32X is added. Of the records, the second G-ABCD and
    // the one without a registration are skipped, and four are added to the minimal two, which
    // gives six.
    const std::string text =
        replaced(withElement("fixes", R"(<fx wro="B73X" cor="XXXX"/><fx wro="B73H" cor="A320"/><fx wro="A32X" cor="A320"/>)"),
                 "</dbase>",
                 R"(<db reg="G-ABCD" airl="BAW"/><db airl="EZY" type="A320"/><db reg="N1" airl="X" cargo="Yes"/>)"
                 R"(<db reg="DA-BCD" airl="DLH" cargo="true"/><db reg="ABCD" airl="Y" cargo="1"/>)"
                 R"(<db reg="F-ABCD" airl="AFR" cargo="no"/></dbase>)");
    ASSERT_EQ(readText(text), "");
    EXPECT_EQ(TypeFixes, (std::unordered_map<std::string, std::string>{{"B73H", "B738"}, {"A32X", "A320"}}));
    std::vector<std::string> warnings;
    for (const std::string& l : dir.logLines())
        if (l.rfind("===> ", 0) == 0) warnings.push_back(l);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "===> wrong fix B73X -> XXXX, the latter is not valid",
                            "===> wrong part of fix: 'B73H', already exists, skipped",
                            "===> regcode G-ABCD already exists",
                            "===> dbase record without registration (airl 'EZY', type 'A320'), skipped",
                        }));
    EXPECT_EQ(DbaseRecords.size(), 6u);
    EXPECT_EQ(DbaseRecords.at("G-ABCD").airline, "AAA");  // the first stays

    struct Row {
        const char* registration;
        const char* airline;  // "" when no record
        bool cargo;
    };
    // Lookups also match a registration written without its hyphen, so GABCD finds G-ABCD. DABCD
    // now finds the DA-BCD record first. Cargo comes from the texts Yes, true and 1; "no" gives
    // false.
    const Row rows[] = {
        {"DABCD", "DLH", true},  // DA-BCD comes before DABCD
        {"G-ABCD", "AAA", false}, {"GABCD", "AAA", false},  // spelt G-ABCD
        {"N1", "X", true},        {"ABCD", "Y", true},    {"F-ABCD", "AFR", false},
        {"FABCD", "AFR", false},  {"", "", false},        {"NABCD", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.registration);
        const auto record = dbaseFindRecord(row.registration);
        // A row with an empty airline expects no record.
        EXPECT_EQ(record.has_value(), *row.airline != '\0');
        if (record) {
            EXPECT_EQ(record->cargo, row.cargo);
        }
        EXPECT_EQ(gf_dbaseAirline(row.registration), row.airline);
    }
    // The record DABCD now finds, DA-BCD, has no operator, even though the minimal DABCD record
    // has EWG.
    EXPECT_EQ(gf_dbaseOperator("DABCD"), "");
    EXPECT_EQ(gf_dbaseOperator("D-ABCD"), "");
    EXPECT_EQ(gf_dbaseOperator(""), "");
}

TEST_F(Dbase, ShortCodes)
{
    ASSERT_EQ(readText(replaced(minimalDbaseXml, "</dbase>",
                                R"(<db reg="PH1" airl="A"/><db reg="PH12" airl="A"/><db reg="AB1" airl="A"/>)"
                                R"(<db reg="ZZ9" airl="A"/><db reg="N12345" airl="A"/></dbase>)")),
              "");
    struct Row {
        const char* text;
        std::optional<std::string> code;
    };
    // PH12 beats PH1 in the same text because it is longer. Between AB1 and ZZ9, byte order picks
    // AB1. The six-character N12345 is never returned.
    const Row rows[] = {
        {"TEST PH12 livery", "PH12"},       // the longest first
        {"ZZ9 and AB1", "AB1"},             // then byte order
        {"N12345 is six characters", std::nullopt},
        {"PH1", "PH1"},
        {"nothing", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(findShortCode(row.text), row.code);
    }
}

TEST_F(Dbase, PublishersSortedWithoutRepeats)
{
    // A pub without names gives an empty list, which sorts first. The blank after a comma is
    // dropped, and a second PubA entry is not added.
    ASSERT_EQ(readText(withElement("publishers", R"(<pub names="Orbx, ORBX"/><pub names="PubA,Pub A"/><pub/>)")), "");
    EXPECT_EQ(PublisherAliases, (std::vector<std::vector<std::string>>{{}, {"Orbx", "ORBX"}, {"PubA", "Pub A"}}));
    EXPECT_TRUE(gf_isIcaoAirline("EZY"));
    EXPECT_FALSE(gf_isIcaoAirline(""));
    // Airline codes match only exactly as stored, so lowercase and "" are refused.
    EXPECT_FALSE(gf_isIcaoAirline("ezy"));
}

TEST(DbaseText, TrueTexts)
{
    // A leading blank makes " true" false, and "on" is not among the accepted texts.
    for (const char* yes : {"1", "true", "True", "yes", "Y", "t"}) EXPECT_TRUE(gf_isTrueText(yes)) << yes;
    for (const char* no : {"", "0", "false", "no", " true", "on"}) EXPECT_FALSE(gf_isTrueText(no)) << no;
}

}  // namespace
