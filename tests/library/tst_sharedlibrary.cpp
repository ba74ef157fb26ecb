// SPDX-License-Identifier: GPL-3.0-or-later
// What only a library on a shared server meets: a role that may only read, the server going away under
// a client and coming back, and roots mounted elsewhere on another machine. Against the private test
// server (scripts/postgres.sh); skipped without it.
#include "library/folderscanner.h"
#include "library/librarylocation.h"
#include "library/markskeeper.h"
#include "library/postgreslibrarystore.h"
#include "platform/database/pgconnection.h"
#include "platform/files/files.h"
#include "support/pgdatabase.h"
#include "support/tempdrive.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using namespace library;
using testing_support::makeWav;

class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (pg.url().empty())
            GTEST_SKIP() << "no PostgreSQL server for the shared library: TONFOLIO_TEST_PG_URL is not set";
        drive.write("nas/Drums/Kick 01.wav", makeWav(1, 44100, 16, 100));
        drive.write("nas/Drums/Snare 01.wav", makeWav(1, 44100, 16, 100));
        indexer = std::make_unique<PostgresLibraryStore>(pg.url());
        ASSERT_TRUE(indexer->isOpen()) << indexer->takeNotice().toStdString();
        root = *indexer->addRoot(drive.native("nas"), "/");
        FolderScanner scanner(*indexer, {});
        ASSERT_EQ(scanner.scan(indexer->roots().at(0)).files, 2);
    }
    static std::vector<std::string> names(const SearchResult& r)
    {
        std::vector<std::string> out;
        for (const SearchRow& row : r.rows)
            out.push_back(row.name);
        return out;
    }

    testing_support::TempDrive drive;
    testing_support::PgDatabase pg;
    std::unique_ptr<PostgresLibraryStore> indexer;
    RootId root = 0;
};

TEST_F(SharedLibrary, ARoleThatMayOnlyReadSearchesAndIsToldItCannotWrite)
{
    ASSERT_TRUE(pg.run("DROP ROLE IF EXISTS listener; CREATE ROLE listener LOGIN;"
                       "GRANT SELECT ON ALL TABLES IN SCHEMA public TO listener"));
    PostgresLibraryStore reader(pg.urlAs("listener"));
    ASSERT_TRUE(reader.isOpen()) << reader.takeNotice().toStdString();
    EXPECT_EQ(names(reader.search(SearchQuery::parse("kick"), {}, 10)), std::vector<std::string>{"Kick 01.wav"});
    const std::string kick = drive.native("nas/Drums/Kick 01.wav");
    EXPECT_FALSE(reader.changeTags(kick, *platform::entryIdentity(kick), {"punchy"}, {}));
    EXPECT_TRUE(reader.takeNotice().contains("only search and play")) << "told why";
    EXPECT_TRUE(reader.marksOf(kick).isEmpty());
    EXPECT_EQ(reader.search(SearchQuery::parse("snare"), {}, 10).rows.size(), 1u);
}

TEST_F(SharedLibrary, AClientOutlivesTheServerGoingAwayAndComingBack)
{
    PostgresLibraryStore client(pg.url());
    const std::int64_t before = client.changeCount();
    // The window's favourites and tags are written behind it, on a connection of their own.
    MarksKeeper keeper([&](bool) { return std::make_unique<PostgresLibraryStore>(pg.url()); });
    QSignalSpy stored(&keeper, &MarksKeeper::stored), failed(&keeper, &MarksKeeper::failed),
        told(&keeper, &MarksKeeper::notice);
    keeper.request([](LibraryStore*) { return std::function<void()>(); }); // connects
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keeper.busy(); }));
    const std::string kick = drive.native("nas/Drums/Kick 01.wav");
    const platform::FileIdentity identity = *platform::entryIdentity(kick);
    ASSERT_TRUE(pg.stopServer());
    // The star is only queued: the call is back before the write fails, and the failure says why.
    keeper.setFavourite(kick, identity, true, {});
    EXPECT_TRUE(failed.isEmpty());
    ASSERT_TRUE(failed.wait());
    EXPECT_TRUE(failed.at(0).at(2).toString().contains("cannot be reached"))
        << failed.at(0).at(2).toString().toStdString();
    EXPECT_TRUE(stored.isEmpty());

    EXPECT_TRUE(client.search(SearchQuery::parse("kick"), {}, 10).failed);
    EXPECT_TRUE(client.takeNotice().contains("cannot be reached"));
    ASSERT_TRUE(pg.startServer());
    // The client asks again a little later, not at every key.
    SearchResult back;
    for (int i = 0; i < 50 && (back = client.search(SearchQuery::parse("kick"), {}, 10)).failed; ++i)
        QThread::msleep(100);
    EXPECT_EQ(names(back), std::vector<std::string>{"Kick 01.wav"});
    EXPECT_TRUE(client.takeNotice().contains("answers again"));
    EXPECT_EQ(client.changeCount(), before);
    // The keeper's next write lands.
    for (int i = 0; i < 50 && stored.isEmpty(); ++i) {
        keeper.changeTags(kick, identity, {"back"}, {}, {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !keeper.busy(); }));
        QThread::msleep(stored.isEmpty() ? 100 : 0);
    }
    EXPECT_EQ(client.marksOf(kick).tags, QStringList{"back"});
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told.last().at(0).toString().contains("answers again"));
}

TEST_F(SharedLibrary, RootsAreMappedPerMachineAndOnesNotMountedHereAreOffline)
{
    // This machine mounts the share elsewhere: same rows, its own paths, playable.
    drive.write("mnt/sounds/Drums/Kick 01.wav", makeWav(1, 44100, 16, 100));
    const std::string name = drive.native("nas");
    PostgresLibraryStore here(pg.url(), {{name, drive.native("mnt/sounds")}}, "ann");
    const SearchResult mapped = here.search(SearchQuery::parse("kick"), {}, 10);
    ASSERT_EQ(mapped.rows.size(), 1u);
    EXPECT_EQ(mapped.rows[0].path(), drive.native("mnt/sounds/Drums/Kick 01.wav"));
    EXPECT_EQ(mapped.rows[0].availability, Availability::Present);
    EXPECT_EQ(here.roots().at(0).path, drive.native("mnt/sounds"));
    // Tags are shared under the root's name; favourites are each user's.
    const std::string kick = drive.native("mnt/sounds/Drums/Kick 01.wav");
    ASSERT_TRUE(here.changeTags(kick, *platform::entryIdentity(kick), {"punchy"}, {}));
    ASSERT_TRUE(here.setFavourite(kick, *platform::entryIdentity(kick), true));
    PostgresLibraryStore bob(pg.url(), {}, "bob");
    EXPECT_EQ(bob.marksOf(drive.native("nas/Drums/Kick 01.wav")).tags, QStringList{"punchy"});
    EXPECT_FALSE(bob.marksOf(drive.native("nas/Drums/Kick 01.wav")).favourite);
    EXPECT_EQ(names(bob.search(SearchQuery::parse("tag:punchy"), {}, 10)), std::vector<std::string>{"Kick 01.wav"});
    EXPECT_TRUE(bob.search(SearchQuery::parse("fav:"), {}, 10).rows.empty());
    EXPECT_EQ(here.search(SearchQuery::parse("fav:"), {}, 10).rows.size(), 1u);

    // A machine that does not mount it finds the rows, offline, and measures none of them.
    PostgresLibraryStore away(pg.url(), {{name, drive.native("not/mounted")}});
    const SearchResult offline = away.search(SearchQuery::parse("drums"), {}, 10);
    ASSERT_EQ(offline.rows.size(), 2u);
    EXPECT_EQ(offline.rows[0].availability, Availability::Offline);
    EXPECT_TRUE(away.unmeasured(0, 10).empty());
    EXPECT_EQ(here.unmeasured(0, 10).size(), 2u);
}

TEST_F(SharedLibrary, TlsAsTheUrlAsksAndARootThatSignedNotTheServerIsRefused)
{
    if (pg.tlsUrl("").empty())
        GTEST_SKIP() << "the test server offers no TLS (TONFOLIO_TEST_PG_TLS_URL is not set)";
    const std::string root = "&sslrootcert=" + pg.serverFile("tls/server.crt");
    const std::string wrongRoot = "&sslrootcert=" + pg.serverFile("tls/other-root.crt");
    const struct {
        std::string parameters;
        bool opens;
    } cases[] = {
        {"sslmode=require", true}, {"sslmode=verify-full" + root, true}, {"sslmode=verify-full" + wrongRoot, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        EXPECT_EQ(platform::PgConnection(pg.tlsUrl(c.parameters)).encrypted(), c.opens);
        PostgresLibraryStore store(pg.tlsUrl(c.parameters));
        EXPECT_EQ(store.isOpen(), c.opens);
        if (c.opens)
            EXPECT_EQ(names(store.search(SearchQuery::parse("kick"), {}, 10)), std::vector<std::string>{"Kick 01.wav"});
        else
            EXPECT_TRUE(store.takeNotice().contains("certificate verify failed"));
    }
}

TEST(SharedLibraryUrl, APasswordIsNeverKeptInTheSettings)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    for (const char* url : {"postgresql://ann:s3cret@nas.example/sounds?sslmode=verify-full",
                            "postgresql://ann@nas.example/sounds?password=s3cret&sslmode=verify-full"}) {
        EXPECT_TRUE(rememberLibraryUrl(url)) << url;
        QFile settings(QString::fromStdString(librarySettingsFile()));
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        const QByteArray kept = settings.readAll();
        EXPECT_FALSE(kept.contains("s3cret")) << kept.toStdString();
        EXPECT_TRUE(kept.contains("ann@nas.example/sounds?sslmode=verify-full")) << kept.toStdString();
        EXPECT_EQ(libraryLocation().url, "postgresql://ann@nas.example/sounds?sslmode=verify-full");
    }
    EXPECT_FALSE(rememberLibraryUrl(""));
    EXPECT_FALSE(libraryLocation().isShared());
}

} // namespace
