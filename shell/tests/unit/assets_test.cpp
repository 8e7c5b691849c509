/*
 * Checks path lookup, percent decoding, content types and unpacking of embedded files against a
 * small in-memory site. The site packs its texts with Brotli and hands out a table whose entries
 * point into its own storage, so it has to outlive each lookup result. Lookups go from a request
 * path to a table entry, and decompress turns such an entry back into its text.
 */
#include "core/assets.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "brotli_pack.hpp"

namespace corvane {
namespace {

// A small site shaped like the interface's build output, plus pages that
// exercise the ".html" and "/index.html" fallbacks.
class Site {
 public:
  Site() {
    // This entry stays first, because a later test drops the page by taking subspan(1) of the
    // table.
    add("index.html", "<!doctype html><title>page</title>");
    add("assets/index-abc.js", "console.log(1)");
    add("assets/index-abc.css", "body{}");
    add("assets/index-abc.js.map", "{}");
    add("about.html", "about");
    add("docs/index.html", "docs");
  }
  // The span and the pointers in its entries hold while the Site lives and nothing more is added.
  std::span<const EmbeddedAsset> table() const { return table_; }

 private:
  // The name and the packed body are stored first, then the entry is built from the stored copies,
  // since its data pointer has to refer to memory that stays. The last field is the unpacked
  // length, the one before it the packed length.
  void add(std::string name, const std::string& body) {
    names_.push_back(std::move(name));
    blobs_.push_back(brotli_pack(body));
    table_.push_back({names_.back(), reinterpret_cast<const std::uint8_t*>(blobs_.back().data()),
                      blobs_.back().size(), body.size()});
  }
  // In a deque push_back leaves earlier elements where they are. A vector could move its strings
  // when it grows, and the table would point to freed or moved bytes.
  std::deque<std::string> names_;
  std::deque<std::string> blobs_;
  std::vector<EmbeddedAsset> table_;
};

struct LookupCase {
  const char* path;
  const char* asset;
};

class AssetLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, FindsTheAssetOrThePage) {
  Site site;
  const auto* found = find_asset(site.table(), GetParam().path);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, GetParam().asset);
}

// One trailing slash is ignored: "/about/" ends at about.html, while "/assets/index-abc.js//"
// falls back to the page. Escapes are decoded before the match, so "%2D" finds the name with "-".
// Dot segments are not resolved and letter case counts, so those paths match no name and get the
// page.
INSTANTIATE_TEST_SUITE_P(
    Paths, AssetLookup,
    ::testing::Values(
        LookupCase{"/", "index.html"}, LookupCase{"", "index.html"}, LookupCase{"/index.html", "index.html"},
        LookupCase{"/meet/abc", "index.html"}, LookupCase{"/meet/abc/", "index.html"},
        LookupCase{"/assets/index-abc.js", "assets/index-abc.js"},
        LookupCase{"/assets/index-abc.css", "assets/index-abc.css"},
        LookupCase{"/assets/index-abc.js.map", "assets/index-abc.js.map"},
        LookupCase{"/assets/index%2Dabc.js", "assets/index-abc.js"},
        LookupCase{"/assets%2Findex-abc.css", "assets/index-abc.css"}, LookupCase{"/%61bout", "about.html"},
        LookupCase{"/about", "about.html"}, LookupCase{"/about/", "about.html"},
        LookupCase{"/docs", "docs/index.html"}, LookupCase{"/docs/", "docs/index.html"},
        LookupCase{"/assets/index-abc.js/", "assets/index-abc.js"},
        LookupCase{"/assets/index-abc.js//", "index.html"},
        LookupCase{"/assets/../assets/index-abc.js", "index.html"},
        LookupCase{"/../../etc/passwd", "index.html"}, LookupCase{"/%2e%2e/%2e%2e/etc/passwd", "index.html"},
        LookupCase{"/assets/", "index.html"}, LookupCase{"/%zz", "index.html"},
        LookupCase{"/ASSETS/INDEX-ABC.JS", "index.html"}));

struct DecodeCase {
  const char* in;
  const char* out;
};

class PercentDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecode, DecodesValidEscapesOnly) { EXPECT_EQ(percent_decode(GetParam().in), GetParam().out); }

// A percent sign without two hex digits after it stays as it is. In "%%41" the first sign is
// followed by "%4" and is kept, then "%41" becomes "A", which gives "%A".
INSTANTIATE_TEST_SUITE_P(Texts, PercentDecode,
                         ::testing::Values(DecodeCase{"a%20b", "a b"}, DecodeCase{"%41%62", "Ab"},
                                           DecodeCase{"%2f%2F", "//"}, DecodeCase{"%zz", "%zz"},
                                           DecodeCase{"%4", "%4"}, DecodeCase{"%", "%"},
                                           DecodeCase{"100%", "100%"}, DecodeCase{"%%41", "%A"},
                                           DecodeCase{"%C3%A9", "\xC3\xA9"}, DecodeCase{"", ""}));

struct MimeCase {
  const char* name;
  const char* type;
};

class MimeTypes : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeTypes, FollowTheName) { EXPECT_EQ(mime_type(GetParam().name), GetParam().type); }

// The last extension decides, so ".js.map" is JSON and not script. A bare "html" has no dot and
// gets the general binary type.
INSTANTIATE_TEST_SUITE_P(
    Names, MimeTypes,
    ::testing::Values(MimeCase{"index.html", "text/html"}, MimeCase{"assets/index-abc.js", "text/javascript"},
                      MimeCase{"assets/index-abc.css", "text/css"},
                      MimeCase{"assets/index-abc.js.map", "application/json"},
                      MimeCase{"logo.svg", "image/svg+xml"}, MimeCase{"a.png", "image/png"},
                      MimeCase{"font.woff2", "font/woff2"}, MimeCase{"data.bin", "application/octet-stream"},
                      MimeCase{"html", "application/octet-stream"}));

TEST(AssetBodies, DecompressToTheOriginalBytes) {
  Site site;
  const auto* page = find_asset(site.table(), "/");
  ASSERT_NE(page, nullptr);
  auto body = decompress(*page);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body, "<!doctype html><title>page</title>");
  EXPECT_TRUE(is_html(page->name));
  EXPECT_FALSE(is_html("assets/index-abc.css"));
}

TEST(AssetBodies, DamagedDataIsAnError) {
  const std::string junk = "not brotli at all";
  // The name is that of a valid page, so the refusals below can come from the body alone.
  const EmbeddedAsset bad{"index.html", reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size(), 10};
  auto body = decompress(bad);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().code, Errc::config);
  EXPECT_FALSE(validate_assets(std::span<const EmbeddedAsset>(&bad, 1)).ok());
}

TEST(AssetBodies, TableWithoutPageIsRefused) {
  Site site;
  EXPECT_TRUE(validate_assets(site.table()).ok());
  // Without its first entry the table still holds docs/index.html, which does not count as the
  // page.
  auto r = validate_assets(site.table().subspan(1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "the embedded interface has no index.html");
  // An unknown path normally ends at the page; with no page there is nothing to fall back to,
  // hence null.
  EXPECT_EQ(find_asset(site.table().subspan(1), "/nothing"), nullptr);
}

}  // namespace
}  // namespace corvane
