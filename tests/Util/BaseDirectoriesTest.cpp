/*
 * Checks that BaseDirectories takes HOME, XDG_DATA_HOME and XDG_CACHE_HOME only when they hold an
 * absolute path. Otherwise home falls back to the account's folder from the password database, and
 * data and cache fall back to .local/share and .cache under the chosen home.
 */
#include "Util/BaseDirectories.h"

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/ScopedEnv.h"

namespace talonby {
namespace {

namespace fs = std::filesystem;

// The Trash and the classifier cache read the same home folder, and a variable counts only as an
// absolute path.
TEST(BaseDirectories, VariablesCountOnlyAsAbsolutePaths) {
    const passwd* pw = ::getpwuid(::getuid());
    // The fallback cases expect this home, so it must be absolute.
    ASSERT_TRUE(pw && pw->pw_dir && pw->pw_dir[0] == '/');
    const fs::path account = pw->pw_dir;

    struct Case {
        std::optional<std::string> home, data, cache;
        fs::path homeWanted, dataWanted, cacheWanted;
    };
    // An empty or relative value falls back as an unset one does. A relative HOME gives the
    // account folder and its subfolders.
    const Case cases[] = {
        {"/h", "/x/data", "/x/cache", "/h", "/x/data", "/x/cache"},
        {"/h", std::nullopt, std::nullopt, "/h", "/h/.local/share", "/h/.cache"},
        {"/h", "", "", "/h", "/h/.local/share", "/h/.cache"},
        {"/h", "relative/data", "relative/cache", "/h", "/h/.local/share", "/h/.cache"},
        {"relative/home", std::nullopt, std::nullopt, account, account / ".local/share", account / ".cache"},
        {std::nullopt, "/x/data", std::nullopt, account, "/x/data", account / ".cache"},
    };
    for (const Case& c : cases) {
        // The three ScopedEnv objects are scoped to one loop pass, so no case leaks its variables
        // into the next.
        test::ScopedEnv home("HOME", c.home), data("XDG_DATA_HOME", c.data), cache("XDG_CACHE_HOME", c.cache);
        EXPECT_EQ(BaseDirectories::home(), c.homeWanted) << c.home.value_or("(unset)");
        EXPECT_EQ(BaseDirectories::dataHome(), c.dataWanted) << c.data.value_or("(unset)");
        EXPECT_EQ(BaseDirectories::cacheHome(), c.cacheWanted) << c.cache.value_or("(unset)");
    }
}

}  // namespace
}  // namespace talonby
