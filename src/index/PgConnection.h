// A PostgreSQL connection through libpq: every statement goes with bound parameters, every
// failure comes back as an Error whose text never holds the password.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Error.h"

struct pg_conn;
struct pg_result;

namespace vellum {

// True when db names a PostgreSQL database (a postgresql:// or postgres:// URL).
bool IsPostgresUrl(std::string_view db);

// The connection text with any password replaced by "***": in a URL's user part, in a
// "password=" query parameter, or in a key=value connection string.
std::string RedactConninfo(std::string_view conninfo);

// A statement parameter: text, or NULL.
using PgParam = std::optional<std::string>;

// A failure of the server or of the connection, with the server's SQLSTATE code ("08006" for a
// lost connection).
class PgError : public Error {
 public:
  PgError(std::int32_t number, const std::string& description, std::string sqlstate)
      : Error(number, description), sqlstate_(std::move(sqlstate)) {}
  const std::string& SqlState() const { return sqlstate_; }
  bool ConnectionLost() const { return Number() == ErrorNumber::NoConnection; }

 private:
  std::string sqlstate_;
};

// One statement's answer, in text format.
class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(pg_result* result);
  PgResult(PgResult&&) noexcept = default;
  PgResult& operator=(PgResult&&) noexcept = default;

  int Rows() const;
  int Columns() const;
  bool IsNull(int row, int column) const;
  std::string_view Text(int row, int column) const;  // empty for NULL
  std::int64_t Int(int row, int column) const;       // 0 for NULL
  std::int64_t AffectedRows() const;                 // of an INSERT, UPDATE or DELETE

 private:
  struct Clear {
    void operator()(pg_result* r) const;
  };
  std::unique_ptr<pg_result, Clear> result_;
};

class PgConnection {
 public:
  // Connects; a server that cannot be reached or refuses us throws with NoConnection.
  explicit PgConnection(const std::string& conninfo);
  PgConnection(PgConnection&&) noexcept = default;
  PgConnection& operator=(PgConnection&&) noexcept = default;

  // Runs one statement; $1, $2, ... are bound to params. A statement the server refuses throws
  // with its message; a connection that went away throws with NoConnection and the connection
  // is left unusable.
  PgResult Exec(std::string_view sql, const std::vector<PgParam>& params = {});

  // Runs one query and hands each row to each as the server sends it (libpq's single-row
  // mode), so a large answer is never held whole and is read while the server still makes it.
  // Fails as Exec does; what each raises ends the query and is raised.
  void ForEachRow(std::string_view sql, const std::vector<PgParam>& params,
                  const std::function<void(const PgResult&, int row)>& each);

  // Runs the statements in one round trip (libpq's pipeline mode); their results in order. A
  // failure throws as Exec does; outside a transaction they are one, so a failure keeps none.
  struct Statement {
    std::string_view sql;
    std::vector<PgParam> params;
  };
  std::vector<PgResult> ExecAll(const std::vector<Statement>& statements);

  // COPY ... FROM STDIN with rows already in COPY's text format, in one statement.
  void CopyIn(std::string_view copySql, std::string_view data);

  // The server's process id of this session (to tell it apart from a second connection's).
  int BackendPid() const;
  bool Broken() const;
  // The connection text as it may be shown (no password).
  const std::string& Shown() const { return shown_; }

 private:
  struct Finish {
    void operator()(pg_conn* c) const;
  };
  [[noreturn]] void Fail(pg_result* result, std::string_view what);
  void ThrowIfBroken() const;
  std::string Scrubbed(std::string text) const;
  std::unique_ptr<pg_conn, Finish> conn_;
  std::string shown_;
  std::string password_;  // to strip from the server's and libpq's messages
};

// Rows in COPY's text format, for PgConnection::CopyIn.
class PgCopyRows {
 public:
  void Field(const PgParam& value);  // escaped; NULL as \N
  void Field(std::int64_t value);
  void EndRow();
  const std::string& Data() const { return data_; }
  std::size_t Rows() const { return rows_; }
  void Clear();

 private:
  void Separate();
  std::string data_;
  std::size_t rows_ = 0;
  bool inRow_ = false;
};

}  // namespace vellum
