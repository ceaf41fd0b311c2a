#include "desktop/scheme.h"

#include <gtest/gtest.h>

#include "page_fixture.h"

namespace kivo::desktop {
namespace {

TEST(Scheme, AnswersOnlyKeysOfTheOwnOrigin) {
  test::TestAssets assets({{"/index.html", "<p>page</p>"},
                           {"/assets/index-a.js", "export const x = 1;"},
                           {"/icon.svg", "<svg/>"}});
  struct Case {
    const char* uri;
    int status;
    const char* type;
    const char* body;
  };
  const Case cases[] = {
      {"app://localhost/index.html", 200, "text/html; charset=utf-8", "<p>page</p>"},
      {"app://localhost/index.html?v=2#top", 200, "text/html; charset=utf-8", "<p>page</p>"},
      {"app://localhost/assets/index-a.js", 200, "text/javascript; charset=utf-8",
       "export const x = 1;"},
      {"app://localhost/icon.svg", 200, "image/svg+xml", "<svg/>"},
      {"app://localhost/", 404, nullptr, nullptr},
      {"app://localhost", 404, nullptr, nullptr},
      {"app://localhost/missing.js", 404, nullptr, nullptr},
      {"app://localhost/INDEX.HTML", 404, nullptr, nullptr},
      {"app://localhost//index.html", 404, nullptr, nullptr},
      {"app://localhost/%69ndex.html", 404, nullptr, nullptr},
      {"app://localhost/assets/../index.html", 404, nullptr, nullptr},
      {"app://other/index.html", 404, nullptr, nullptr},
      {"app://localhost.evil/index.html", 404, nullptr, nullptr},
      {"app://localhost:1/index.html", 404, nullptr, nullptr},
      {"http://localhost/index.html", 404, nullptr, nullptr},
      {"file:///index.html", 404, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    AppResponse r = answer_app_request(assets.set(), c.uri);
    EXPECT_EQ(r.status, c.status) << c.uri;
    // Rows for a 404 carry no type or body, so only their status is compared.
    if (c.type) {
      EXPECT_EQ(r.content_type, c.type) << c.uri;
      EXPECT_EQ(r.body, c.body) << c.uri;
    }
  }
}

TEST(Scheme, TheViewLoadsModulesAndGets404ForOtherKeys) {
  auto files = test::bridge_page();
  files["/style.css"] = "body { color: red; }";
  // With no command handler, the page gets only the real facilities.
  test::PageFixture page(files, nullptr);
  // Runs inside the page, so the module import, the MIME types and the 404s are all seen as the
  // view sees them.
  Json out = page.run(R"js(
    const out = {module: typeof window.bridge?.invoke};
    for (const p of ['/index.html', '/bridge.js', '/style.css', '/missing.js', '/', '/test.js?x=1']) {
      const r = await fetch(p);
      out[p] = [r.status, r.headers.get('content-type'), (await r.text()).length];
    }
    return out;)js");
  EXPECT_EQ(out["module"], "function");
  EXPECT_EQ(out["/index.html"][0], 200);
  EXPECT_EQ(out["/index.html"][1], "text/html; charset=utf-8");
  // The length matches the plain file's size, so the view gets the body decompressed.
  EXPECT_EQ(out["/index.html"][2], files["/index.html"].size());
  EXPECT_EQ(out["/bridge.js"][1], "text/javascript; charset=utf-8");
  EXPECT_EQ(out["/bridge.js"][2], files["/bridge.js"].size());
  EXPECT_EQ(out["/style.css"][1], "text/css; charset=utf-8");
  EXPECT_EQ(out["/missing.js"][0], 404);
  EXPECT_EQ(out["/"][0], 404);
  // The view also ignores the query when it looks up /test.js.
  EXPECT_EQ(out["/test.js?x=1"][0], 200);
}

}  // namespace
}  // namespace kivo::desktop
