#include "cli/cli_app.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/book_folder.h"
#include "cli/book_run.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/run_report.h"
#include "cli/run_setup.h"
#include "download/page_download.h"
#include "download/page_workers.h"
#include "platform/codepage.h"
#include "platform/interrupt.h"
#include "platform/services.h"
#include "platform/terminal.h"

namespace folivex {
namespace {

// After Ctrl-C the pages in flight have this long to arrive; then their
// transfers give up, and the writes under way this long to end.
constexpr auto kInterruptGrace = std::chrono::seconds(3);
constexpr auto kWriteBound = std::chrono::seconds(10);

void Say(TerminalStream stream, const std::string& line) { WriteTerminal(stream, line + "\n"); }

// Books side by side: the shared request slots keep the run to -j
// requests in flight, so several books at once let the analysis of the
// next ones overlap the last pages of those before, and a failing book
// holds up nobody. A book's analysis is a few requests one after the
// other, so as many books as slots: with half as many, slots stood idle
// over a distant host while the books were analysed. A bounded number of
// books run at once, so memory does not grow with the length of the list.
int BooksAtOnce(const CliOptions& options, std::size_t books) {
  const int wanted = std::clamp(options.threads, 2, 16);
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(wanted), books));
}

// The output folder as a folder path of the program (code page 936), made
// when missing; an error for people when it cannot be used.
std::optional<Text> OutputRoot(const std::string& output, std::string& error) {
  Text root = Utf8ToGbkText(output);
  // Trailing separators go; a separator byte that ends a double-byte
  // character ("乗" is 0x81 0x5C) is part of the name and stays.
  while (root.size() > 1 && FolderOfPath(root).size() == root.size()) root.pop_back();
  if (FileExists(root)) {
    error = "cannot use the output folder '" + output + "': it is a file, not a folder";
    return std::nullopt;
  }
  if (!FolderExists(root) && !CreateFolder(root)) {
    error = "cannot use the output folder '" + output + "': it does not exist and cannot be created";
    return std::nullopt;
  }
  return root;
}

// Why the report may not be written to `path`: empty when it may. It
// replaces a regular file or makes a new one, atomically; it never goes
// through or over a link, into a device, FIFO or folder, nor over a page
// or a book's record of this run (`books`; none before the run).
std::string ReportRefusal(const std::string& path, const std::vector<BookRecord>& books) {
  const Text target = Utf8ToGbkText(path);
  switch (KindOfPath(target)) {
    case PathKind::None:
    case PathKind::File: break;
    case PathKind::Link:
      return "it is a link; the report replaces a regular file only (--report - writes it to standard output)";
    case PathKind::Folder: return "it is a folder";
    case PathKind::Other: return "it is not a regular file (--report - writes the report to standard output)";
  }
  for (const BookRecord& book : books) {
    if (!book.folder.empty() && SameFile(target, Utf8ToGbkText(book.folder + kBookRecordName))) {
      return "it is the record of the book in " + book.folder;
    }
    for (const PageRecord& page : book.pages) {
      if (page.outcome.status != PageStatus::Failed && SameFile(target, Utf8ToGbkText(page.file))) {
        return "it is page " + std::to_string(page.page) + " of the book in " + book.folder;
      }
    }
  }
  return {};
}

// The one wording of a report that may not go where --report names.
void SayReportRefused(const std::string& path, const std::string& refusal) {
  Say(TerminalStream::Err, "folivex-dl: cannot write the report to '" + path + "': " + refusal);
}

// A command line that asks for no run (a usage error, --help, --version)
// is answered here: the exit status, or nothing when books are to be run.
std::optional<int> AnswerWithoutRunning(const ParsedCommandLine& parsed) {
  if (!parsed.options) {
    Say(TerminalStream::Err, "folivex-dl: " + parsed.error);
    Say(TerminalStream::Err, "Try 'folivex-dl --help' for more information.");
    return kExitUsage;
  }
  if (parsed.options->show_help) {
    Say(TerminalStream::Out, UsageText());
    return kExitOk;
  }
  if (parsed.options->show_version) {
    Say(TerminalStream::Out, kCliVersion);
    return kExitOk;
  }
  return std::nullopt;
}

// Runs every book of the list, a few at once, into `records` (one per
// address, in the list's order), until done or interrupted; gives the
// interrupt's exit status, 0 when the user did not interrupt.
int RunBooks(const BookJob& job, const std::vector<std::string>& urls, std::vector<BookRecord>& records) {
  // Ctrl-C: no page or book starts any more, those in flight may finish,
  // and the run then ends in order; a second Ctrl-C ends it at once.
  InterruptWatch interrupts([&] {
    job.progress.Stopping();
    job.progress.Say(TerminalStream::Err,
                     "folivex-dl: interrupted: finishing the pages in flight (Ctrl-C again quits at once)");
    job.stop.Drain(kInterruptGrace, kWriteBound);
  });
  // One set of page threads for the whole run: the books at once take
  // them in the order they began, and a long list does not start and end
  // threads for every book.
  PageWorkers workers(std::clamp(job.options.threads, 1, kMaxThreads));
  BookJob shared = job;
  shared.workers = &workers;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < urls.size();) records[i] = RunBook(shared, urls[i]);
  };
  const int at_once = BooksAtOnce(job.options, urls.size());
  if (at_once <= 1) {
    worker();
  } else {
    std::vector<std::thread> pool;
    for (int i = 0; i < at_once; ++i) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
  }
  // Leaving the function waits for the interrupt's wind-down to end.
  return interrupts.ExitStatus();
}

// Writes the report where --report asks: standard output, or a file it may
// replace. False when it could not be written, which fails the run.
bool DeliverReport(const std::string& report_file, const std::vector<BookRecord>& records, bool interrupted) {
  const std::string json = ReportJson(records, interrupted);
  if (report_file == "-") {
    WriteTerminal(TerminalStream::Out, json);
    return true;
  }
  if (const std::string refusal = ReportRefusal(report_file, records); !refusal.empty()) {
    SayReportRefused(report_file, refusal);
    return false;
  }
  const FileResult written = WriteFileAtomically(Utf8ToGbkText(report_file), Bytes(json.begin(), json.end()));
  if (!written.ok()) {
    Say(TerminalStream::Err, "folivex-dl: cannot write the report '" + report_file + "': " + written.failure->detail);
    return false;
  }
  return true;
}

}  // namespace

int RunCli(const std::vector<std::string>& args) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (const std::optional<int> answered = AnswerWithoutRunning(parsed)) return *answered;
  const CliOptions& options = *parsed.options;
  RunSetup setup = PrepareRun(options);
  if (!setup.error.empty()) {
    Say(TerminalStream::Err, "folivex-dl: " + setup.error);
    return kExitUsage;
  }
  const bool report_to_output = options.report_file && *options.report_file == "-";
  if (options.report_file && !report_to_output) {
    if (const std::string refusal = ReportRefusal(*options.report_file, {}); !refusal.empty()) {
      SayReportRefused(*options.report_file, refusal);
      return kExitUsage;
    }
  }
  std::string error;
  const std::optional<Text> root = OutputRoot(options.output, error);
  if (!root) {
    Say(TerminalStream::Err, "folivex-dl: " + error);
    return kExitUsage;
  }

  const std::vector<std::string>& urls = setup.urls;
  std::vector<BookRecord> records(urls.size());
  RunProgress progress(urls.size(), IsTerminal(TerminalStream::Err), options.quiet);
  DownloadStop stop;
  // Every request of the run, book pages included, gives up once the
  // user's interrupt has had its grace.
  setup.fetch.cancel = stop.CancelFlag();
  // With the report on standard output, the summaries go to standard
  // error, so the output is the report alone.
  const BookJob job{options,  setup.fetch, *root,
                    progress, stop,        report_to_output ? TerminalStream::Err : TerminalStream::Out};
  const int interrupt_status = RunBooks(job, urls, records);
  progress.Finish();

  bool all_ok = std::all_of(records.begin(), records.end(), [](const BookRecord& r) { return r.complete; });
  if (interrupt_status != 0) {
    const auto complete = std::count_if(records.begin(), records.end(), [](const BookRecord& r) { return r.complete; });
    Say(TerminalStream::Err, "folivex-dl: interrupted: " + std::to_string(complete) + " of " +
                                 std::to_string(records.size()) + " books complete; the same command fetches the rest");
  }
  if (options.report_file && !DeliverReport(*options.report_file, records, interrupt_status != 0)) all_ok = false;
  if (interrupt_status != 0) return interrupt_status;
  return all_ok ? kExitOk : kExitFailed;
}

}  // namespace folivex
