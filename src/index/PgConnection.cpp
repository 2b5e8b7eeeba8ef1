// The libpq wrapper of the PostgreSQL index.
#include "index/PgConnection.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>

#include "index/PqLibrary.h"

namespace vellum {

namespace {

// Runs SQL over one libpq connection and turns a failed call into a PgError with the password
// taken out of its text. The constructor keeps a redacted copy of the connection text and the
// password libpq ended up with, since later messages are built from both. A statement method
// checks the connection, sends, takes in the results, and returns them as PgResult objects or
// hands the failure to Fail. Fail tells a refused statement, after which the connection stays
// usable, from a lost connection, which it closes so that later statements stop at the first
// check. PgCopyRows builds the text that CopyIn sends.
constexpr std::string_view kHidden = "***";

// libpq's own messages run over several lines; an error line is one.
std::string OneLine(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos;) {
    // The line break and the blanks after it shrink to one space, so "a\n\tb" becomes "a b". The
    // search can go on from the same place because a space now stands there.
    const std::size_t next = text.find_first_not_of(" \t\n", at);
    text.replace(at, (next == std::string::npos ? text.size() : next) - at, " ");
  }
  return text;
}

void Quiet(void*, const char*) {}  // notices ("already exists, skipping") are not for the user

// Replaces the value that starts at `from` in a key=value connection string.
std::size_t HideKeyValue(std::string& text, std::size_t from) {
  std::size_t end = from;
  if (end < text.size() && text[end] == '\'') {
    // A quoted value may hold spaces and escaped quotes, so a backslash takes the next character
    // with it: password='a b' host=x becomes password=*** host=x.
    ++end;
    while (end < text.size() && text[end] != '\'') end += text[end] == '\\' ? 2 : 1;
    // Steps over the closing quote. A missing quote or a final backslash can leave end at or past
    // the size, so it is held to the size.
    end = std::min(end + 1, text.size());
  } else {
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
  }
  text.replace(from, end - from, kHidden);
  // Returns the place after the stars, so the caller's search does not run over the replacement.
  return from + kHidden.size();
}

std::string RedactKeyValues(std::string text) {
  std::size_t at = 0;
  while ((at = text.find("password", at)) != std::string::npos) {
    const bool tokenStart = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t' ||
                            text[at - 1] == '\n';
    // Blanks may stand on both sides of the equals sign: "password = x" becomes "password = ***",
    // with p moving from 8 over the blank to the sign at 9 and on to the value at 11.
    std::size_t p = at + std::strlen("password");
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (!tokenStart || p >= text.size() || text[p] != '=') {
      at = p;
      continue;
    }
    ++p;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    at = HideKeyValue(text, p);
  }
  return text;
}

std::string RedactUrl(std::string text) {
  // Needs a text with "://" in it, which RedactConninfo has checked through IsPostgresUrl; the 3
  // steps over those characters.
  const std::size_t authority = text.find("://") + 3;
  // As libpq reads it: the user part ends at the first '@' before any '/'.
  std::size_t p = authority;
  while (p < text.size() && text[p] != '@' && text[p] != '/') ++p;
  if (p < text.size() && text[p] == '@') {
    const std::size_t colon = text.find(':', authority);
    if (colon < p) {
      text.replace(colon + 1, p - colon - 1, kHidden);
    }
  }
  // Looked up after the user part was replaced, since that replacement may have moved what
  // follows.
  const std::size_t query = text.find('?', authority);
  if (query == std::string::npos) return text;
  std::size_t at = query + 1;
  while (at < text.size()) {
    std::size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, 9, "password=") == 0 && at + 9 <= end) {
      text.replace(at + 9, end - at - 9, kHidden);
      // The parameter has a new length now, so its end is worked out again before stepping over
      // the '&'.
      end = at + 9 + kHidden.size();
    }
    at = end + 1;
  }
  return text;
}

}  // namespace

bool IsPostgresUrl(std::string_view db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

std::string RedactConninfo(std::string_view conninfo) {
  std::string text(conninfo);
  return IsPostgresUrl(text) ? RedactUrl(std::move(text)) : RedactKeyValues(std::move(text));
}

void PgResult::Clear::operator()(pg_result* r) const { Pq().clear(r); }
void PgConnection::Finish::operator()(pg_conn* c) const { Pq().finish(c); }

PgResult::PgResult(pg_result* result) : result_(result) {}

int PgResult::Rows() const { return result_ ? Pq().ntuples(result_.get()) : 0; }
int PgResult::Columns() const { return result_ ? Pq().nfields(result_.get()) : 0; }

bool PgResult::IsNull(int row, int column) const {
  return Pq().getisnull(result_.get(), row, column) != 0;
}

std::string_view PgResult::Text(int row, int column) const {
  // The view points into memory the pg_result owns: it must not outlive this PgResult.
  return {Pq().getvalue(result_.get(), row, column),
          static_cast<std::size_t>(Pq().getlength(result_.get(), row, column))};
}

std::int64_t PgResult::Int(int row, int column) const {
  const std::string_view text = Text(row, column);
  std::int64_t value = 0;
  // Text that is no number, such as the empty text of a NULL, leaves value at 0.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::int64_t PgResult::AffectedRows() const {
  // libpq gives an empty string for a statement that counts no rows, which comes out as 0.
  const char* count = result_ ? Pq().cmdTuples(result_.get()) : "";
  std::int64_t value = 0;
  std::from_chars(count, count + std::strlen(count), value);
  return value;
}

PgConnection::PgConnection(const std::string& conninfo) : shown_(RedactConninfo(conninfo)) {
  // An unreachable host fails after this long instead of the system's minutes; the connection
  // text may set its own.
  const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
  const char* values[] = {"10", "vellum-report", conninfo.c_str(), nullptr};
  // The 1 lets libpq expand the dbname entry as a whole connection string. Settings in it override
  // the entries before it, so connect_timeout has to stand ahead of dbname to be a mere default.
  conn_.reset(Pq().connectdbParams(keys, values, 1));
  if (!conn_) throw Error(ErrorNumber::OutOfMemory, "out of memory connecting to " + shown_);
  // Taken before the status check, because Scrubbed needs it for the message of a failed connect.
  if (const char* password = Pq().pass(conn_.get())) password_ = password;
  if (Pq().status(conn_.get()) != CONNECTION_OK) {
    throw PgError(ErrorNumber::NoConnection,
                  "cannot connect to the database " + shown_ + ": " +
                      Scrubbed(OneLine(Pq().errorMessage(conn_.get()))),
                  "08001");
  }
  Pq().setNoticeProcessor(conn_.get(), Quiet, nullptr);
  if (Pq().setClientEncoding(conn_.get(), "UTF8") != 0) {
    throw PgError(ErrorNumber::NoConnection,
                  "the database " + shown_ + " does not take UTF-8: " +
                      Scrubbed(OneLine(Pq().errorMessage(conn_.get()))),
                  "22021");
  }
}

std::string PgConnection::Scrubbed(std::string text) const {
  // An empty search text would match at each position, so there is nothing to replace without a
  // password.
  if (password_.empty()) return text;
  for (std::size_t at = 0; (at = text.find(password_, at)) != std::string::npos;) {
    text.replace(at, password_.size(), kHidden);
    // Goes on behind the stars; a password of "*" would otherwise be found again in its own
    // replacement without end.
    at += kHidden.size();
  }
  return text;
}

bool PgConnection::Broken() const { return !conn_ || Pq().status(conn_.get()) == CONNECTION_BAD; }

int PgConnection::BackendPid() const { return conn_ ? Pq().backendPID(conn_.get()) : 0; }

void PgConnection::Fail(pg_result* result, std::string_view what) {
  // Takes ownership first, so the result is freed when either throw leaves this method. The texts
  // read from it below are copied into strings before that.
  PgResult owned(result);
  const char* state = result ? Pq().resultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string sqlstate = state ? state : "";
  const char* primary = result ? Pq().resultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string message = Scrubbed(OneLine(primary ? primary : Pq().errorMessage(conn_.get())));
  // A failure with no SQLSTATE is libpq's own: the server could not be talked to. libpq may
  // still call such a connection good until the next statement, so it is closed here.
  if (Broken() || sqlstate.empty() || sqlstate.starts_with("08") || sqlstate == "57P01" ||
      sqlstate == "57P02" || sqlstate == "57P03") {
    if (sqlstate.empty()) sqlstate = "08006";
    // The message was copied above, as errorMessage needs the live connection. From here Broken()
    // is true, and the next statement throws 08003 from ThrowIfBroken.
    conn_.reset();
    throw PgError(ErrorNumber::NoConnection,
                  "the connection to the database " + shown_ + " was lost: " + message, sqlstate);
  }
  // The server answered and refused, for example a duplicate key: the connection is kept, and the
  // caller has to roll back a transaction it had open.
  throw PgError(ErrorNumber::PathFileAccess,
                "the database " + shown_ + " refused " + std::string(what) + ": " + message,
                sqlstate);
}

namespace {

// The parameters as libpq takes them: null for SQL NULL.
std::vector<const char*> ValueTexts(const std::vector<PgParam>& params) {
  // The pointers lead into params, which must stay unchanged until the statement is sent. An empty
  // string remains an empty text and does not become NULL.
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const PgParam& p : params) values.push_back(p ? p->c_str() : nullptr);
  return values;
}

// The first word of a statement, for messages ("INSERT", "SELECT", ...).
std::string_view Verb(std::string_view sql) {
  // The opening parenthesis is skipped too, so "(SELECT 1)" gives "SELECT". The result is a view
  // into sql.
  std::size_t start = sql.find_first_not_of(" \n\t(");
  if (start == std::string_view::npos) return "a statement";
  const std::size_t end = sql.find_first_of(" \n\t(", start);
  return sql.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

void PgConnection::ThrowIfBroken() const {
  if (Broken()) {
    throw PgError(ErrorNumber::NoConnection,
                  "the connection to the database " + shown_ + " was lost", "08003");
  }
}

PgResult PgConnection::Exec(std::string_view sql, const std::vector<PgParam>& params) {
  ThrowIfBroken();
  const std::vector<const char*> values = ValueTexts(params);
  const std::string statement(sql);
  pg_result* result =
      Pq().execParams(conn_.get(), statement.c_str(), static_cast<int>(values.size()), nullptr,
                   values.data(), nullptr, nullptr, 0);
  const ExecStatusType status = result ? Pq().resultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result, Verb(sql));
  return PgResult(result);
}

void PgConnection::ForEachRow(std::string_view sql, const std::vector<PgParam>& params,
                              const std::function<void(const PgResult&, int row)>& each) {
  ThrowIfBroken();
  pg_conn* c = conn_.get();
  const std::vector<const char*> values = ValueTexts(params);
  const std::string statement(sql);
  if (Pq().sendQueryParams(c, statement.c_str(), static_cast<int>(values.size()), nullptr,
                           values.data(), nullptr, nullptr, 0) != 1) {
    Fail(nullptr, Verb(sql));
  }
  // Without single-row mode the rows come in one result at the end: still right, only later.
  Pq().setSingleRowMode(c);
  pg_result* failed = nullptr;
  std::exception_ptr raised;
  // Every result is taken, whatever happened, so the connection is ready for the next statement.
  while (pg_result* r = Pq().getResult(c)) {
    const ExecStatusType status = Pq().resultStatus(r);
    if ((status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) && !failed && !raised) {
      const PgResult result(r);
      try {
        for (int row = 0; row < result.Rows(); ++row) each(result, row);
      } catch (...) {
        // An exception must not leave the loop here, as results would stay unread on the
        // connection. It is kept, the remaining rows are freed unseen, and it is raised after the
        // loop.
        raised = std::current_exception();
      }
    } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && !failed) {
      failed = r;
    } else {
      Pq().clear(r);
    }
  }
  // A failure of the server or connection comes before an exception from the callback.
  if (failed || Broken()) Fail(failed, Verb(sql));
  if (raised) std::rethrow_exception(raised);
}

std::vector<PgResult> PgConnection::ExecAll(const std::vector<Statement>& statements) {
  ThrowIfBroken();
  pg_conn* c = conn_.get();
  if (Pq().enterPipelineMode(c) != 1) Fail(nullptr, "a pipeline");
  std::size_t sent = 0;
  for (const Statement& statement : statements) {
    const std::vector<const char*> values = ValueTexts(statement.params);
    const std::string sql(statement.sql);
    if (Pq().sendQueryParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                          nullptr, nullptr, 0) != 1) {
      // A statement that could not be sent makes sent smaller than the list, which counts as a
      // lost connection below.
      break;
    }
    ++sent;
  }
  const bool synced = Pq().pipelineSync(c) == 1;
  std::vector<PgResult> results;
  pg_result* failed = nullptr;
  std::string_view failedVerb = "a statement";
  bool lost = sent < statements.size() || !synced;
  // Each statement's result, then the NULL that ends it; a failure aborts the ones after it.
  for (std::size_t i = 0; i < sent && !lost; ++i) {
    pg_result* r = Pq().getResult(c);
    if (!r) {
      lost = true;
      break;
    }
    const ExecStatusType status = Pq().resultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      results.emplace_back(r);
    } else if (!failed && status != PGRES_PIPELINE_ABORTED) {
      failed = r;
      failedVerb = Verb(statements[i].sql);
    } else {
      // Statements behind the first failure come back as aborted and say nothing of the cause, so
      // that first result is the one kept for the message.
      Pq().clear(r);
    }
    while (pg_result* rest = Pq().getResult(c)) Pq().clear(rest);
    if (Broken()) lost = true;
  }
  if (!lost) {
    // The sync point has a result of its own after those of the statements; it must be taken
    // before pipeline mode can be left.
    pg_result* sync = Pq().getResult(c);
    if (!sync || Pq().resultStatus(sync) != PGRES_PIPELINE_SYNC) lost = true;
    Pq().clear(sync);
  }
  if (lost) {
    // The server could not be talked to, whatever a statement said before: the connection goes.
    Pq().clear(failed);
    Fail(nullptr, failedVerb);
  }
  // Leaves pipeline mode before a refused statement is reported, since the connection stays in use
  // after such an error.
  Pq().exitPipelineMode(c);
  if (failed) Fail(failed, failedVerb);
  return results;
}

void PgConnection::CopyIn(std::string_view copySql, std::string_view data) {
  ThrowIfBroken();
  const std::string statement(copySql);
  pg_result* start =
      Pq().execParams(conn_.get(), statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
  if (!start || Pq().resultStatus(start) != PGRES_COPY_IN) Fail(start, "COPY");
  Pq().clear(start);
  // One MiB a call keeps the length within the int libpq takes: 2.5 MiB go as two full pieces and
  // one of half a MiB. A piece may end in the middle of a row.
  constexpr std::size_t kChunk = 1 << 20;
  bool sent = true;
  for (std::size_t at = 0; at < data.size() && sent; at += kChunk) {
    const std::size_t n = std::min(kChunk, data.size() - at);
    sent = Pq().putCopyData(conn_.get(), data.data() + at, static_cast<int>(n)) == 1;
  }
  if (sent) sent = Pq().putCopyEnd(conn_.get(), nullptr) == 1;
  // The COPY's own result, then none; a failed send shows there as the error.
  pg_result* failed = nullptr;
  while (pg_result* r = Pq().getResult(conn_.get())) {
    if (Pq().resultStatus(r) != PGRES_COMMAND_OK && !failed) {
      failed = r;
    } else {
      Pq().clear(r);
    }
    if (Broken()) break;
  }
  if (failed || !sent || Broken()) Fail(failed, "COPY");
}

void PgCopyRows::Separate() {
  if (inRow_) data_ += '\t';
  inRow_ = true;
}

void PgCopyRows::Field(const PgParam& value) {
  Separate();
  if (!value) {
    // The bare \N is COPY's NULL. A text that reads \N has its backslash doubled below, so the two
    // stay distinct.
    data_ += "\\N";
    return;
  }
  for (const char c : *value) {
    switch (c) {
      // Tabs and line breaks separate fields and rows in COPY's format, and the backslash starts
      // an escape. A bytea value such as \x41 therefore travels as \\x41 and arrives as \x41.
      case '\\': data_ += "\\\\"; break;
      case '\t': data_ += "\\t"; break;
      case '\n': data_ += "\\n"; break;
      case '\r': data_ += "\\r"; break;
      default: data_ += c;
    }
  }
}

void PgCopyRows::Field(std::int64_t value) {
  Separate();
  data_ += std::to_string(value);
}

void PgCopyRows::EndRow() {
  data_ += '\n';
  // The next field starts a row and so gets no tab before it.
  inRow_ = false;
  ++rows_;
}

void PgCopyRows::Clear() {
  data_.clear();
  rows_ = 0;
  inRow_ = false;
}

}  // namespace vellum
