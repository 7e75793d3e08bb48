#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/DateFormat.hpp"
#include "foundation/Unicode.hpp"
#include "support/Errors.hpp"
#include "capture/CaptureAdmission.hpp"
#include "capture/CaptureMetadata.hpp"
#include "capture/CaptureNaming.hpp"
#include "capture/CaptureSelection.hpp"

using namespace velmora;
using velmora::test::caseOf;

namespace {

CaptureSelection selection(std::string mode, int64_t custom = 1280) {
    return CaptureSelection{std::move(mode), 390, custom, 2, false, -1, true};
}

std::string repeat(std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

const Date sample = Date(std::chrono::seconds(1777627800));

// The stem's parts before the date (which is "_" and 15 characters).
std::string sitePart(const std::string& stem) { return stem.substr(0, stem.find('_')); }
std::string titlePart(const std::string& stem) {
    const auto first = stem.find('_');
    return stem.substr(first + 1, stem.size() - 16 - first - 1);
}

}  // namespace

TEST(CaptureSelection, ValidatesEachFieldAgainstItsSet) {
    EXPECT_NO_THROW(selection("current").validate());
    EXPECT_NO_THROW(selection("mobile", 10).validate());  // the custom width counts only in "custom"
    EXPECT_EQ(caseOf([] { selection("custom", 279).validate(); }), ErrorCase::invalidInput);
    EXPECT_EQ(caseOf([] { selection("custom", 4097).validate(); }), ErrorCase::invalidInput);
    EXPECT_NO_THROW(selection("custom", 280).validate());
    EXPECT_NO_THROW(selection("custom", 4096).validate());

    for (auto change : std::vector<std::function<void(CaptureSelection&)>>{
             [](CaptureSelection& s) { s.widthMode = "Mobile"; },
             [](CaptureSelection& s) { s.mobileWidth = 400; },
             [](CaptureSelection& s) { s.scale = 3; },
             [](CaptureSelection& s) { s.waitSeconds = 2; },
         }) {
        CaptureSelection s = selection("mobile");
        change(s);
        EXPECT_EQ(caseOf([&] { s.validate(); }), ErrorCase::invalidInput);
        EXPECT_EQ(caseOf([&] { s.options(std::nullopt); }), ErrorCase::invalidInput);
        EXPECT_EQ(caseOf([&] { s.captureWidth(390); }), ErrorCase::invalidInput);
    }
    for (int64_t wait : {-1, 0, 1, 3, 5, 10}) {
        CaptureSelection s = selection("mobile");
        s.waitSeconds = wait;
        EXPECT_NO_THROW(s.validate()) << wait;
    }
}

TEST(CaptureSelection, CaptureWidthRoundsTheCurrentWidthAndRefusesNonFiniteOnes) {
    const auto current = selection("current");
    EXPECT_EQ(current.captureWidth(279.4), 280);
    EXPECT_EQ(current.captureWidth(1023.5), 1024);
    EXPECT_EQ(current.captureWidth(5000), 5000);
    EXPECT_EQ(current.captureWidth(-3000), 280);
    EXPECT_EQ(selection("mobile").captureWidth(1200), 390);
    EXPECT_EQ(selection("custom", 1440).captureWidth(390), 1440);

    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       1e19, 9223372036854775807.0}) {
        EXPECT_EQ(caseOf([&] { current.captureWidth(bad); }), ErrorCase::invalidInput) << bad;
        EXPECT_EQ(caseOf([&] { current.options(bad); }), ErrorCase::invalidInput) << bad;
        if (!std::isfinite(bad)) {
            EXPECT_EQ(caseOf([&] { selection("mobile").options(bad); }), ErrorCase::invalidInput) << bad;
        }
    }
    // Only the current width is made an integer; in the other modes a huge
    // finite width is simply not used.
    EXPECT_EQ(selection("mobile").captureWidth(1e19), 390);
    EXPECT_EQ(current.captureWidth(9223372036854774784.0), 9223372036854774784);
}

TEST(CaptureSelection, OptionsCarryTheChoiceOverTheDefaults) {
    CaptureSelection automatic = selection("current");
    const CaptureOptions a = automatic.options(std::nullopt);
    EXPECT_EQ(a.waitSeconds, 0);
    EXPECT_TRUE(a.automaticWait);
    EXPECT_EQ(a.scale, 2);
    EXPECT_FALSE(a.lazyLoad);
    EXPECT_FALSE(a.writeReceipt);
    EXPECT_FALSE(a.viewportWidth);  // "current" without a current width
    EXPECT_EQ(a.maximumSeconds, 60);
    EXPECT_EQ(a.budget, CaptureOptions().budget);
    EXPECT_FALSE(a.diagnostic || a.filenameStem || a.metadata || a.checkpoint);
    EXPECT_EQ(automatic.options(1023.5).viewportWidth, 1024);

    CaptureSelection fixed = selection("mobile");
    fixed.waitSeconds = 5;
    fixed.lazyLoad = true;
    const CaptureOptions f = fixed.options(std::nullopt);
    EXPECT_EQ(f.waitSeconds, 5.0);
    EXPECT_FALSE(f.automaticWait);
    EXPECT_TRUE(f.lazyLoad);
    EXPECT_FALSE(f.writeReceipt);
    EXPECT_EQ(f.viewportWidth, 390);
    EXPECT_EQ(fixed.options(1200.0).viewportWidth, 390);

    fixed.waitSeconds = 0;
    EXPECT_FALSE(fixed.options(std::nullopt).automaticWait);
    EXPECT_EQ(selection("custom", 2000).options(std::nullopt).viewportWidth, 2000);
}

TEST(CaptureMetadata, NormalKeepsOnlyTheAddressOfThePage) {
    const auto m = CaptureMetadata::normal("https://user:secret@example.com:8443/a/b%20c/?q=1&token=x#frag", "Title");
    EXPECT_EQ(m, (CaptureMetadata{"https://example.com:8443/a/b%20c/", "Title", "PNG", std::nullopt}));

    EXPECT_EQ(CaptureMetadata::normal("HTTPS://Example.com/Path", "").url, "https://Example.com/Path");
    EXPECT_EQ(CaptureMetadata::normal("http://[::1]:8080/x?y", "").url, "http://[::1]:8080/x");
    // Escapes in the path stay as they were: "%2F" is not a folder separator.
    EXPECT_EQ(CaptureMetadata::normal("https://example.com/a%2Fb", "").url, "https://example.com/a%2Fb");
    EXPECT_EQ(CaptureMetadata::normal("https://example.com/パス", "").url, "https://example.com/%E3%83%91%E3%82%B9");

    for (const char* other : {"ftp://example.com/file", "file:///etc/passwd", "javascript:alert(1)",
                              "about:blank", "example.com/page", "", "https://exa mple.com/",
                              "http://user@[::1"}) {
        EXPECT_FALSE(CaptureMetadata::normal(std::string(other), "t").url) << other;
    }
    EXPECT_FALSE(CaptureMetadata::normal(std::string("https://example.com/\0evil", 25), "t").url);
    EXPECT_FALSE(CaptureMetadata::normal(std::nullopt, "t").url);
}

TEST(CaptureMetadata, NormalCutsTheTitleToThreeHundredCharacters) {
    const std::string ascii = repeat("a", 301);
    EXPECT_EQ(CaptureMetadata::normal(std::nullopt, ascii).title, repeat("a", 300));
    // No trimming: blanks are characters like any other.
    EXPECT_EQ(CaptureMetadata::normal(std::nullopt, "  t  ").title, "  t  ");

    // A family emoji (a ZWJ sequence) and a letter with two combining marks
    // are one character each.
    const std::string family = "👨‍👩‍👧";
    const std::string accented = "e\u0301\u0323";
    const std::string mixed = repeat(family + accented + "日", 100) + "x";
    ASSERT_EQ(Unicode::graphemeCount(mixed), 301u);
    const std::string cut = CaptureMetadata::normal(std::nullopt, mixed).title;
    EXPECT_EQ(cut, repeat(family + accented + "日", 100));
    EXPECT_EQ(Unicode::graphemeCount(cut), 300u);

    const auto m = CaptureMetadata::normal(std::nullopt, "t");
    EXPECT_EQ(m.format, "PNG");
    EXPECT_FALSE(m.pageCount);
}

TEST(CaptureNaming, StemNamesHostTitleAndDate) {
    const std::string date = DateFormat::format(sample, "yyyyMMdd_HHmmss");
    EXPECT_EQ(CaptureNaming::stem("https://www.example.com/a?b", "記事: 一覧/2", sample),
              "www.example.com_記事_ 一覧_2_" + date);
    EXPECT_EQ(CaptureNaming::stem(std::nullopt, "Title", sample), "Velmora_Title_" + date);
    EXPECT_EQ(CaptureNaming::stem("file:///tmp/x.html", "Title", sample), "Velmora_Title_" + date);
    EXPECT_EQ(CaptureNaming::stem("https://example.com/", "", sample), "example.com_ページ_" + date);
    EXPECT_EQ(CaptureNaming::stem("https://example.com/", " . .. ", sample), "example.com_Velmora_" + date);
}

TEST(CaptureNaming, StemCutsWholeCharactersToTheByteLimits) {
    const std::string host41 = repeat("h", 41);
    EXPECT_EQ(sitePart(CaptureNaming::stem("https://" + host41 + "/", "t", sample)), repeat("h", 40));
    EXPECT_EQ(sitePart(CaptureNaming::stem("https://" + repeat("h", 40) + "/", "t", sample)), repeat("h", 40));

    // 27 × 3 bytes is 81, and no word ends inside a run of katakana: one
    // character goes, never a part of one.
    EXPECT_EQ(titlePart(CaptureNaming::stem(std::nullopt, repeat("ア", 27), sample)), repeat("ア", 26));
    EXPECT_EQ(titlePart(CaptureNaming::stem(std::nullopt, repeat("a", 79) + "あ", sample)), repeat("a", 79));
    EXPECT_EQ(titlePart(CaptureNaming::stem(std::nullopt, repeat("a", 77) + "あ", sample)), repeat("a", 77) + "あ");
    // A character of 81 bytes (a letter with 40 combining marks, none of
    // which composes with it) cannot be cut at all; the brand's name stands
    // in for it.
    const std::string huge = "x" + repeat("\u0301", 40);
    EXPECT_EQ(titlePart(CaptureNaming::stem(std::nullopt, huge, sample)), "Velmora");
    EXPECT_EQ(titlePart(CaptureNaming::stem(std::nullopt, "a" + huge, sample)), "a");
}

TEST(CaptureNaming, PartNumbersFromOneWithAtLeastThreeDigits) {
    EXPECT_EQ(CaptureNaming::part("stem", 0, 1), "stem");
    EXPECT_EQ(CaptureNaming::part("stem", 0, 3), "stem_001");
    EXPECT_EQ(CaptureNaming::part("stem", 9, 12), "stem_010");
    EXPECT_EQ(CaptureNaming::part("stem", 999, 1000), "stem_1000");
    EXPECT_EQ(CaptureNaming::part("stem", std::numeric_limits<int64_t>::max(), 2), "stem_9223372036854775808");
}

TEST(CaptureAdmission, LetsOneCaptureInAndOnlyItsHolderOut) {
    const UUID first = UUID::random(), second = UUID::random();
    ASSERT_FALSE(CaptureAdmission::owner());
    CaptureAdmission::acquire(first);
    EXPECT_EQ(CaptureAdmission::owner(), first);
    EXPECT_EQ(caseOf([&] { CaptureAdmission::acquire(first); }), ErrorCase::navigationBusy);
    EXPECT_EQ(caseOf([&] { CaptureAdmission::acquire(second); }), ErrorCase::navigationBusy);
    EXPECT_EQ(CaptureAdmission::owner(), first);

    CaptureAdmission::release(second);
    EXPECT_EQ(CaptureAdmission::owner(), first);
    CaptureAdmission::release(first);
    EXPECT_FALSE(CaptureAdmission::owner());
    CaptureAdmission::acquire(second);
    EXPECT_EQ(CaptureAdmission::owner(), second);
    CaptureAdmission::release(second);
    EXPECT_FALSE(CaptureAdmission::owner());
}
