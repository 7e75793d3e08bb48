#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/BrindlexError.hpp"
#include "foundation/GLibError.hpp"
#include "foundation/ProductBrand.hpp"
#include "support/MainLoop.hpp"
#include "support/TempDir.hpp"
#include "support/web/WebTestServer.hpp"
#include "support/Errors.hpp"
#include "support/web/WebTestStores.hpp"
#include "support/web/WebTestWindow.hpp"
#include "webcapture/BrowserSession.hpp"
#include "webcapture/WebHooks.hpp"

using namespace velmora;
using namespace std::chrono_literals;
using test::caseOf;
using test::runTask;
using test::spinUntil;

namespace {

std::string page(const std::string& title, const std::string& body = "") {
    return "<!doctype html><html><head><meta charset=utf-8><title>" + title + "</title></head><body>" + body +
           "</body></html>";
}

WebKitNetworkSession* networkOf(BrowserSession& s) { return webkit_web_view_get_network_session(s.webView()); }

// The normal store of these tests: a persistent network session on
// temporary folders, handed out through the web hooks like the
// application's own.
class WebSession : public testing::Test {
protected:
    void SetUp() override {
        WebHooks::shared().normalStore = [] { return normal(); };
    }
    void TearDown() override { WebHooks::shared().normalStore = nullptr; }

    static WebKitNetworkSession* normal() { return test::sharedPersistentStore(); }

    // Every cookie the session's store holds for an address.
    static Task<int> cookieCount(WebKitNetworkSession* network, std::string url) {
        WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(network);
        auto result = co_await awaitAsync([cookies, &url](GAsyncReadyCallback callback, gpointer data) {
            webkit_cookie_manager_get_cookies(cookies, url.c_str(), nullptr, callback, data);
        });
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_cookies_finish(cookies, result.get(), &error);
        GLibError::check(error);
        int n = static_cast<int>(g_list_length(list));
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        co_return n;
    }

    test::WebTestServer server_;
};

}  // namespace

TEST(BrowserSessionAddress, OnlyHttpAddressesWithAHostAndNoUserAreValid) {
    EXPECT_EQ(BrowserSession::validatedURL("  HTTPS://example.com/a \n"), "https://example.com/a");
    EXPECT_EQ(BrowserSession::validatedURL("\u3000http://127.0.0.1:8080/x?q=1#f\t\u3000"),
              "http://127.0.0.1:8080/x?q=1#f");
    // Escapes stay as typed; what needs one gets one.
    EXPECT_EQ(BrowserSession::validatedURL("https://example.com/a%2Fb"), "https://example.com/a%2Fb");
    EXPECT_EQ(BrowserSession::validatedURL("https://ja.wikipedia.org/wiki/日本"),
              "https://ja.wikipedia.org/wiki/%E6%97%A5%E6%9C%AC");
    for (const char* bad : {"example.com", "localhost:8080", "ftp://example.com/", "file:///etc/passwd", "https://",
                            "https:///path", "http://user@example.com/", "http://user:secret@example.com/",
                            "http://@example.com/", "http://:secret@example.com/", "", " \n ", "javascript:alert(1)",
                            "about:blank", "http://example.com:99999/", "data:text/html,<p>x"}) {
        EXPECT_EQ(caseOf([&] { BrowserSession::validatedURL(bad); }), ErrorCase::invalidInput) << bad;
    }
    EXPECT_EQ(caseOf([] { BrowserSession::validatedURL(std::string("http://example.com/\xff")); }),
              ErrorCase::invalidInput);
    // Escapes in the host are decoded by the parser: the text handed on
    // would name another host, a user, or nothing that parses. Refused, as
    // is a zone that cannot be written back into an address.
    for (const char* disguised : {"http://ex%40ample.com/", "http://ex%3Aample.com/", "http://good.com%2Fevil.com/",
                                  "http://ex%2540ample.com/", "http://[fe80::1%25eth0]/"}) {
        EXPECT_EQ(caseOf([&] { BrowserSession::validatedURL(disguised); }), ErrorCase::invalidInput) << disguised;
    }
    // A harmless escape in the host, an IPv6 literal with a port and a
    // Japanese host pass as what they are.
    EXPECT_EQ(BrowserSession::validatedURL("http://ex%41mple.com/"), "http://exAmple.com/");
    EXPECT_EQ(BrowserSession::validatedURL("http://[fe80::1]:8080/a"), "http://[fe80::1]:8080/a");
    EXPECT_EQ(BrowserSession::validatedURL("https://日本.jp/"), "https://xn--wgv71a.jp/");
    EXPECT_EQ(BrowserSession::normalStoreID().text(), ProductBrand::current().normalWebStoreID.text());
    EXPECT_EQ(BrowserSession::normalStoreID().text(), "5B47E84B-1A2F-4C32-9861-4E71DD77A9C3");
}

TEST_F(WebSession, NavigationStateFollowsLoadsAndGoingBack) {
    server_.html("/a", page("ページA"));
    server_.html("/b", page("ページB"));
    server_.redirect("/old", "/b");
    BrowserSession session(false);
    EXPECT_EQ(networkOf(session), normal());
    EXPECT_EQ(session.stage.get(), "ページを選んでください");
    EXPECT_FALSE(session.currentURL->has_value());
    test::WebTestWindow window(session.frame());
    ASSERT_TRUE(window.waitUntilShown());
    EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(session.webView())), GTK_WIDGET(session.frame().gobj()));

    int changes = 0, navigationChanges = 0;
    session.changed.connect([&] { ++changes; });
    session.navigationChanged = [&] { ++navigationChanges; };

    session.navigate("  HTTP://127.0.0.1:" + std::to_string(server_.port()) + "/a \n");
    ASSERT_TRUE(spinUntil([&] { return session.pageTitle == "ページA" && !session.loading; }));
    EXPECT_EQ(session.currentURL.get(), server_.url("/a"));
    EXPECT_FALSE(session.canGoBack);
    EXPECT_GT(changes, 0);
    EXPECT_GT(navigationChanges, 0);

    session.navigate(server_.url("/old"));
    ASSERT_TRUE(spinUntil([&] { return session.pageTitle == "ページB" && !session.loading && session.canGoBack; }));
    EXPECT_EQ(session.currentURL.get(), server_.url("/b")) << "the address follows the redirect";
    EXPECT_FALSE(session.canGoForward);

    int before = navigationChanges;
    webkit_web_view_go_back(session.webView());
    ASSERT_TRUE(spinUntil([&] { return session.pageTitle == "ページA" && session.canGoForward && !session.loading; }));
    EXPECT_EQ(session.currentURL.get(), server_.url("/a"));
    EXPECT_FALSE(session.canGoBack);
    EXPECT_GT(navigationChanges, before);

    // The capture preparation makes the frame give its view an exact width:
    // a narrower one inside the frame, a wider one by widening the window;
    // without one the view takes the frame's width.
    int frameWidth = session.frame().get_width();
    session.frame().setAllocatedWidth(600);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_width(GTK_WIDGET(session.webView())) == 600; }));
    EXPECT_EQ(session.frame().get_width(), frameWidth);
    // The page learns its new size by a message of its own, after the widget
    // has it.
    EXPECT_TRUE(spinUntil([&] { return runTask(test::evaluate(session.webView(), "window.innerWidth")) == "600"; }));
    session.frame().setAllocatedWidth(1500);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_width(GTK_WIDGET(session.webView())) == 1500; }));
    EXPECT_EQ(session.frame().get_width(), 1500);
    EXPECT_EQ(window.window().get_width(), 1500);
    session.frame().setAllocatedWidth(std::nullopt);
    window.window().set_default_size(frameWidth, 768);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_width(GTK_WIDGET(session.webView())) == frameWidth; }));
}

TEST_F(WebSession, RefusedNavigationsKeepTheirStateAndStopAlwaysReports) {
    server_.html("/a", page("A"));
    BrowserSession session(false);
    test::WebTestWindow window(session.frame());

    // An address that may not be loaded empties an earlier notice, then throws.
    session.navigationNotice = std::string("earlier");
    EXPECT_EQ(caseOf([&] { session.navigate("ftp://127.0.0.1/"); }), ErrorCase::invalidInput);
    EXPECT_EQ(session.navigationNotice.get(), "");

    // Refusals during a save, or by the tab, change nothing and load nothing.
    session.navigationNotice = std::string("kept");
    session.operationPending = true;
    EXPECT_EQ(caseOf([&] { session.navigate(server_.url("/a")); }), ErrorCase::navigationBusy);
    EXPECT_EQ(caseOf([&] { session.navigate("ftp://nowhere/"); }), ErrorCase::navigationBusy);
    session.stopNavigation();
    EXPECT_EQ(session.navigationNotice.get(), "kept");
    session.operationPending = false;
    session.busy = true;
    EXPECT_TRUE(session.hasPendingOperation());
    EXPECT_EQ(caseOf([&] { session.navigate(server_.url("/a")); }), ErrorCase::navigationBusy);
    session.busy = false;
    int asked = 0;
    session.navigationPermitted = [&] {
        ++asked;
        return false;
    };
    EXPECT_EQ(caseOf([&] { session.navigate(server_.url("/a")); }), ErrorCase::navigationBusy);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(session.navigationNotice.get(), "kept");
    test::spinFor(100ms);
    EXPECT_EQ(server_.requests("/a"), 0);
    EXPECT_EQ(webkit_web_view_get_uri(session.webView()), nullptr);

    // Outside a save, stopping reports itself even when nothing loads.
    session.navigationPermitted = [] { return true; };
    int navigationChanges = 0;
    session.navigationChanged = [&] { ++navigationChanges; };
    session.stopNavigation();
    EXPECT_EQ(session.navigationNotice.get(), "読み込みを停止しました。");
    EXPECT_EQ(navigationChanges, 1);
}

TEST_F(WebSession, StopAndTheWatchdogEndLoadsThatNeverAnswer) {
    server_.held("/slow", page("遅い"));
    server_.held("/never", page("never"));
    BrowserSession session(true);
    test::WebTestWindow window(session.frame());

    session.navigate(server_.url("/slow"));
    ASSERT_TRUE(spinUntil([&] { return server_.requests("/slow") == 1 && session.loading; }));
    session.stopNavigation();
    ASSERT_TRUE(spinUntil([&] { return !session.loading; }));
    EXPECT_EQ(session.navigationNotice.get(), "読み込みを停止しました。");
    server_.release("/slow");

    session.setNavigationWatchdog(400ms);
    session.navigate(server_.url("/never"));
    ASSERT_TRUE(spinUntil([&] { return server_.requests("/never") == 1; }));
    EXPECT_TRUE(session.loading);
    EXPECT_TRUE(spinUntil([&] { return session.navigationNotice == "読み込み中"; }));
    ASSERT_TRUE(spinUntil([&] { return session.navigationNotice == BrowserSession::loadFailedNotice; }, 10s));
    ASSERT_TRUE(spinUntil([&] { return !session.loading; }));
    EXPECT_EQ(session.failedURL.get(), server_.url("/never")) << "the address that never answered";

    // A page that answers in time is not touched by the watchdog.
    server_.html("/quick", page("速い"));
    session.navigate(server_.url("/quick"));
    ASSERT_TRUE(spinUntil([&] { return session.pageTitle == "速い" && !session.loading; }));
    test::spinFor(600ms);
    EXPECT_EQ(session.navigationNotice.get(), "");
    EXPECT_EQ(session.pageTitle.get(), "速い");
    EXPECT_EQ(session.failedURL.get(), std::nullopt);
}

TEST_F(WebSession, ShutdownLeavesTheOldViewBehindForGood) {
    server_.html("/a", page("A"));
    BrowserSession session(false);
    test::WebTestWindow window(session.frame());
    session.navigate(server_.url("/a"));
    ASSERT_TRUE(spinUntil([&] { return session.pageTitle == "A" && !session.loading; }));

    session.operationPending = true;
    session.shutdown();
    EXPECT_FALSE(session.closingWeb());
    EXPECT_EQ(session.frame().child(), GTK_WIDGET(session.webView()));
    session.operationPending = false;

    auto old = GObjectRef<WebKitWebView>::ref(session.webView());
    int navigationChanges = 0, dismissed = 0, changes = 0;
    session.navigationChanged = [&] { ++navigationChanges; };
    session.navigationPermitted = [] { return true; };
    session.closeRequested = [] {};
    session.dialogCancel = [&] { ++dismissed; };
    session.shutdown();
    session.changed.connect([&] { ++changes; });

    EXPECT_TRUE(session.closingWeb());
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(session.dialogCancel);
    EXPECT_FALSE(session.navigationChanged);
    EXPECT_FALSE(session.navigationPermitted);
    EXPECT_FALSE(session.closeRequested);
    EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(old.get())), nullptr);
    EXPECT_EQ(session.frame().child(), nullptr);
    ASSERT_NE(session.webView(), old.get());
    EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(session.webView())), nullptr);
    EXPECT_TRUE(webkit_network_session_is_ephemeral(networkOf(session)));
    EXPECT_NE(networkOf(session), normal());

    // The old page changes its title: the closed session does not follow.
    EXPECT_EQ(runTask(test::evaluate(old.get(), "document.title = 'あとから'; document.title")), "あとから");
    ASSERT_TRUE(spinUntil([&] { return std::string(webkit_web_view_get_title(old.get())) == "あとから"; }));
    test::spinFor(100ms);
    EXPECT_EQ(session.pageTitle.get(), "A");
    EXPECT_EQ(session.currentURL.get(), server_.url("/a"));
    EXPECT_EQ(navigationChanges, 0);
    EXPECT_EQ(changes, 0);
    session.refreshNavigation();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(caseOf([&] { session.navigate(server_.url("/a")); }), ErrorCase::navigationBusy);
}

TEST_F(WebSession, EachSessionGetsTheStoreItsKindCallsFor) {
    BrowserSession privateOne(true), privateTwo(true);
    EXPECT_TRUE(privateOne.isPrivate);
    EXPECT_NE(networkOf(privateOne), networkOf(privateTwo));
    EXPECT_TRUE(webkit_network_session_is_ephemeral(networkOf(privateOne)));
    EXPECT_TRUE(webkit_network_session_is_ephemeral(networkOf(privateTwo)));

    auto shared = GObjectRef<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
    BrowserSession givenOne(true, shared.get()), givenTwo(true, shared.get());
    EXPECT_EQ(networkOf(givenOne), shared.get());
    EXPECT_EQ(networkOf(givenTwo), shared.get());

    BrowserSession normalOne(false);
    EXPECT_FALSE(normalOne.isPrivate);
    EXPECT_EQ(networkOf(normalOne), normal());
    EXPECT_FALSE(webkit_network_session_is_ephemeral(networkOf(normalOne)));

    // A window opened by a page shares the opener's store, whatever it is.
    BrowserSession child(false, nullptr, WebViewConfiguration{GObjectRef<WebKitWebView>::ref(privateOne.webView())});
    EXPECT_EQ(networkOf(child), networkOf(privateOne));
    EXPECT_FALSE(webkit_settings_get_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(normalOne.webView())));

    WebHooks::shared().normalStore = nullptr;
    EXPECT_THROW(BrowserSession(false), std::logic_error);
}

TEST_F(WebSession, ClearDataRemovesOneHostsCookiesUnlessBusy) {
    server_.html("/cookie", page("クッキー"), {{"Set-Cookie", "flavor=matcha; Path=/; Max-Age=3600"}});
    BrowserSession session(false);
    test::WebTestWindow window(session.frame());
    session.navigate(server_.url("/cookie"));
    ASSERT_TRUE(spinUntil([&] { return session.pageTitle == "クッキー" && !session.loading; }));
    const std::string url = server_.url("/");
    ASSERT_TRUE(spinUntil([&] { return runTask(cookieCount(normal(), url)) == 1; }));

    session.busy = true;
    runTask(session.clearData(std::string("127.0.0.1")));
    EXPECT_EQ(runTask(cookieCount(normal(), url)), 1);
    session.busy = false;
    runTask(session.clearData(std::string("localhost")));
    EXPECT_EQ(runTask(cookieCount(normal(), url)), 1);
    runTask(session.clearData(std::string("127.0.0.1")));
    EXPECT_EQ(runTask(cookieCount(normal(), url)), 0);

    // Without a host every record goes.
    session.navigate(server_.url("/cookie"));
    ASSERT_TRUE(spinUntil([&] { return runTask(cookieCount(normal(), url)) == 1; }));
    runTask(session.clearData(std::nullopt));
    EXPECT_EQ(runTask(cookieCount(normal(), url)), 0);
}
