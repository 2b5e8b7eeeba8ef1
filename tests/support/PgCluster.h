// A PostgreSQL server of a test's own: a fresh cluster in a temporary folder, reached through a
// Unix socket only, stopped and removed with the object. As root the server runs as "nobody"
// (PostgreSQL refuses root).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vellum::test {

class PgCluster {
 public:
  // Makes and starts the cluster; throws std::runtime_error with the reason (and the server's
  // log) when it cannot. extraSettings are server settings ("shared_buffers=256MB").
  explicit PgCluster(const std::vector<std::string>& extraSettings = {});
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // A libpq URL of a database of the cluster, as its superuser, through the socket.
  std::string Url(const std::string& database = "postgres") const;
  // A new empty database: its URL.
  std::string CreateDatabase(const std::string& name) const;

  void Stop();
  void Start();
  bool Running() const { return running_; }
  const std::string& Folder() const { return folder_; }
  std::string Log() const;

 private:
  std::string folder_;
  std::vector<std::string> settings_;
  bool running_ = false;
};

// A test fixture with one cluster for its suite. A suite whose cluster cannot start is skipped,
// or fails when CI is set, so CI never passes without the server.
class PgClusterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  static PgCluster& Cluster() { return *cluster_; }

 private:
  static std::unique_ptr<PgCluster> cluster_;
  static std::string whyNot_;
};

}  // namespace vellum::test
