// The libpq wrapper against a throwaway server: bound parameters, the server's refusals, a lost
// connection, and passwords kept out of every message.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "PgCluster.h"
#include "index/PgConnection.h"

namespace vellum {
namespace {

using test::PgClusterTest;

TEST(RedactConninfo, HidesEveryFormOfPassword) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"postgresql://ann:s3cret@db.example:5433/vault", "postgresql://ann:***@db.example:5433/vault"},
      {"postgres://ann:p%40ss@host/db?sslmode=require", "postgres://ann:***@host/db?sslmode=require"},
      {"postgresql://ann@host/db", "postgresql://ann@host/db"},
      {"postgresql://host/db?user=ann&password=s3cret&port=5", "postgresql://host/db?user=ann&password=***&port=5"},
      {"postgresql:///db?host=/tmp/x&password=s3cret", "postgresql:///db?host=/tmp/x&password=***"},
      // A '@' after the first '/' is not a user part.
      {"postgresql://host/db@x:y", "postgresql://host/db@x:y"},
      {"host=h password=s3cret dbname=d", "host=h password=*** dbname=d"},
      {"host=h password = 'it\\'s x' dbname=d", "host=h password = *** dbname=d"},
      {"password=s3cret", "password=***"},
      {"host=h mypassword=keep", "host=h mypassword=keep"},
  };
  for (const auto& [given, shown] : cases) EXPECT_EQ(RedactConninfo(given), shown) << given;
}

TEST(PgConnectionNoServer, RefusalNamesTheDatabaseButNotThePassword) {
  try {
    PgConnection c("postgresql://ann:s3cretword@/vault?host=/nonexistent-socket-folder");
    FAIL() << "connected to nothing";
  } catch (const PgError& e) {
    EXPECT_TRUE(e.ConnectionLost());
    const std::string text = e.Description();
    EXPECT_NE(text.find("postgresql://ann:***@/vault"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cretword"), std::string::npos) << text;
    EXPECT_NE(text.find("nonexistent-socket-folder"), std::string::npos) << text;
  }
}

using PgConnectionTest = PgClusterTest;

TEST_F(PgConnectionTest, ParametersGoAsDataNeverAsSql) {
  PgConnection c(Cluster().Url());
  c.Exec("CREATE TEMP TABLE t (id bigint, name text)");
  const std::vector<std::string> names = {"plain", "it's; DROP TABLE t; --", "tab\there",
                                          "line\nbreak", "back\\slash", "Größe ø 寸法", ""};
  for (std::size_t i = 0; i < names.size(); ++i) {
    c.Exec("INSERT INTO t VALUES ($1, $2)", {std::to_string(i), names[i]});
  }
  c.Exec("INSERT INTO t VALUES ($1, $2)", {"99", std::nullopt});
  const PgResult r = c.Exec("SELECT id, name FROM t ORDER BY id");
  ASSERT_EQ(r.Rows(), static_cast<int>(names.size()) + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(r.Int(static_cast<int>(i), 0), static_cast<std::int64_t>(i));
    EXPECT_FALSE(r.IsNull(static_cast<int>(i), 1));
    EXPECT_EQ(r.Text(static_cast<int>(i), 1), names[i]);
  }
  EXPECT_TRUE(r.IsNull(static_cast<int>(names.size()), 1));
  EXPECT_EQ(c.Exec("DELETE FROM t WHERE id < $1", {"3"}).AffectedRows(), 3);
}

TEST_F(PgConnectionTest, CopiedRowsComeBackAsWritten) {
  PgConnection c(Cluster().Url());
  c.Exec("CREATE TEMP TABLE t (id bigint, name text, note text)");
  PgCopyRows rows;
  const std::vector<std::string> names = {"a\tb", "c\nd", "e\\f", "\\N", "g\rh", ""};
  for (std::size_t i = 0; i < names.size(); ++i) {
    rows.Field(static_cast<std::int64_t>(i));
    rows.Field(names[i]);
    rows.Field(i % 2 ? PgParam{} : PgParam{"n"});
    rows.EndRow();
  }
  c.CopyIn("COPY t (id, name, note) FROM STDIN", rows.Data());
  const PgResult r = c.Exec("SELECT name, note FROM t ORDER BY id");
  ASSERT_EQ(r.Rows(), static_cast<int>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(r.Text(static_cast<int>(i), 0), names[i]);
    EXPECT_EQ(r.IsNull(static_cast<int>(i), 1), i % 2 == 1);
  }
}

TEST_F(PgConnectionTest, RefusedStatementSaysWhyAndTheConnectionGoesOn) {
  PgConnection c(Cluster().Url());
  c.Exec("CREATE TEMP TABLE t (id bigint PRIMARY KEY)");
  c.Exec("INSERT INTO t VALUES ($1)", {"1"});
  try {
    c.Exec("INSERT INTO t VALUES ($1)", {"1"});
    FAIL() << "a duplicate key went in";
  } catch (const PgError& e) {
    EXPECT_FALSE(e.ConnectionLost());
    EXPECT_EQ(e.SqlState(), "23505");
    EXPECT_NE(e.Description().find("INSERT"), std::string::npos) << e.Description();
    EXPECT_NE(e.Description().find("duplicate key"), std::string::npos) << e.Description();
  }
  PgCopyRows bad;
  bad.Field(PgParam{"not a number"});
  bad.EndRow();
  EXPECT_THROW(c.CopyIn("COPY t FROM STDIN", bad.Data()), PgError);
  EXPECT_FALSE(c.Broken());
  EXPECT_EQ(c.Exec("SELECT count(*) FROM t").Int(0, 0), 1);
}

TEST_F(PgConnectionTest, StatementsInOneRoundTripAnswerInOrderAndFailAsAlone) {
  PgConnection c(Cluster().Url());
  c.Exec("CREATE TEMP TABLE t (id bigint PRIMARY KEY)");
  const std::vector<PgResult> answers = c.ExecAll({{"INSERT INTO t VALUES ($1), ($2)", {"1", "2"}},
                                                   {"SELECT count(*) FROM t", {}},
                                                   {"SELECT $1::text || 'b'", {"a"}}});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].AffectedRows(), 2);
  EXPECT_EQ(answers[1].Int(0, 0), 2);
  EXPECT_EQ(answers[2].Text(0, 0), "ab");
  try {
    c.ExecAll({{"INSERT INTO t VALUES ($1)", {"3"}},
               {"INSERT INTO t VALUES ($1)", {"1"}},
               {"INSERT INTO t VALUES ($1)", {"4"}}});
    FAIL() << "a duplicate key went in";
  } catch (const PgError& e) {
    EXPECT_EQ(e.SqlState(), "23505");
    EXPECT_FALSE(e.ConnectionLost());
  }
  // Outside a transaction they were one: none of them went in.
  EXPECT_EQ(c.Exec("SELECT string_agg(id::text, ',' ORDER BY id) FROM t").Text(0, 0), "1,2");
  PgConnection admin(Cluster().Url());
  admin.Exec("SELECT pg_terminate_backend($1)", {std::to_string(c.BackendPid())});
  try {
    c.ExecAll({{"SELECT 1", {}}, {"SELECT 2", {}}});
    FAIL() << "ran on a terminated connection";
  } catch (const PgError& e) {
    EXPECT_TRUE(e.ConnectionLost()) << e.Description();
  }
  EXPECT_THROW(c.ExecAll({{"SELECT 1", {}}}), PgError);
}

TEST_F(PgConnectionTest, RowsOneAtATimeComeInOrderAndAFailureLeavesTheConnectionReady) {
  PgConnection c(Cluster().Url());
  std::vector<std::int64_t> seen;
  const auto keep = [&](const PgResult& r, int row) { seen.push_back(r.Int(row, 0)); };
  c.ForEachRow("SELECT g FROM generate_series(1, $1::int) g", {"2500"}, keep);
  ASSERT_EQ(seen.size(), 2500u);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<std::int64_t>(i + 1));
  seen.clear();
  c.ForEachRow("SELECT 1 WHERE false", {}, keep);
  EXPECT_TRUE(seen.empty());
  // The server fails after it sent the first rows: the rows seen stay seen, the refusal is told.
  try {
    c.ForEachRow("SELECT 10 / (3 - g) FROM generate_series(1, 5) g", {}, keep);
    FAIL() << "a division by zero went through";
  } catch (const PgError& e) {
    EXPECT_EQ(e.SqlState(), "22012");
    EXPECT_FALSE(e.ConnectionLost());
  }
  EXPECT_EQ(seen, (std::vector<std::int64_t>{5, 10}));
  // What the caller raises ends the rows; the rest are drained, not left on the connection.
  std::size_t taken = 0;
  EXPECT_THROW(c.ForEachRow("SELECT g FROM generate_series(1, 1000) g", {},
                            [&](const PgResult&, int) {
                              if (++taken == 3) throw std::runtime_error("enough");
                            }),
               std::runtime_error);
  EXPECT_EQ(taken, 3u);
  EXPECT_EQ(c.Exec("SELECT 7").Int(0, 0), 7);
  PgConnection admin(Cluster().Url());
  admin.Exec("SELECT pg_terminate_backend($1)", {std::to_string(c.BackendPid())});
  try {
    c.ForEachRow("SELECT 1", {}, keep);
    FAIL() << "ran on a terminated connection";
  } catch (const PgError& e) {
    EXPECT_TRUE(e.ConnectionLost()) << e.Description();
  }
}

TEST_F(PgConnectionTest, NoticesAreNotPrinted) {
  PgConnection c(Cluster().Url());
  testing::internal::CaptureStderr();
  c.Exec("CREATE TABLE IF NOT EXISTS quiet (id bigint)");
  c.Exec("CREATE TABLE IF NOT EXISTS quiet (id bigint)");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(PgConnectionTest, TerminatedBackendIsALostConnectionEveryTimeAfter) {
  PgConnection c(Cluster().Url());
  PgConnection admin(Cluster().Url());
  c.Exec("SELECT 1");
  admin.Exec("SELECT pg_terminate_backend($1)", {std::to_string(c.BackendPid())});
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      c.Exec("SELECT 1");
      FAIL() << "the statement ran on a terminated connection";
    } catch (const PgError& e) {
      EXPECT_TRUE(e.ConnectionLost()) << e.Description();
      EXPECT_NE(e.Description().find("was lost"), std::string::npos) << e.Description();
    }
  }
  EXPECT_TRUE(c.Broken());
  PgCopyRows rows;
  rows.Field(std::int64_t{1});
  rows.EndRow();
  EXPECT_THROW(c.CopyIn("COPY t FROM STDIN", rows.Data()), PgError);
}

TEST_F(PgConnectionTest, StoppedServerIsALostConnection) {
  PgConnection c(Cluster().Url());
  c.Exec("SELECT 1");
  Cluster().Stop();
  try {
    c.Exec("SELECT 1");
    FAIL() << "the statement ran with the server stopped";
  } catch (const PgError& e) {
    EXPECT_TRUE(e.ConnectionLost()) << e.Description();
  }
  Cluster().Start();
  EXPECT_EQ(PgConnection(Cluster().Url()).Exec("SELECT $1::int + 1", {"41"}).Int(0, 0), 42);
}

}  // namespace
}  // namespace vellum
