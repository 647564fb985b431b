#include "app/download_button.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "app/save_folder.h"
#include "download/pumping_delay.h"
#include "analysis/book_analysis.h"
#include "platform/codepage.h"
#include "app/controls.h"
#include "app/desktop.h"
#include "platform/services.h"

namespace folivex {
namespace {

constexpr std::size_t kFailedPagesListed = 30;

// A failure in the window's words (UTF-8): a few characters for the list
// of failed pages in the completion box.
std::string ChineseReason(const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::BadAddress: return "地址无效";
    case FailureKind::NoConnection: return "无法连接";
    case FailureKind::NoResponse: return "无响应";
    case FailureKind::Timeout: return "超时";
    case FailureKind::TooSlow: return "速度过慢";
    case FailureKind::Reset: return "连接中断";
    case FailureKind::CutShort: return "数据不完整";
    case FailureKind::Security: return "安全连接失败";
    case FailureKind::TooLarge: return "文件过大";
    case FailureKind::BadResponse: return "响应错误";
    case FailureKind::HttpStatus: return "错误 " + std::to_string(failure.status);
    case FailureKind::EmptyBody: return "内容为空";
    case FailureKind::NotImage: return "不是图片";
    case FailureKind::IncompleteImage: return "图片不完整";
    case FailureKind::DamagedImage: return "图片损坏";
    case FailureKind::UnsupportedImage: return "图片格式不支持";
    case FailureKind::NoDecoder: return "无法解码";
    case FailureKind::WriteFailed: return "写入失败";
    case FailureKind::ReadFailed: return "读取失败";
    case FailureKind::NotRegularFile: return "不是普通文件";
    case FailureKind::Stopped: return "已停止";
    case FailureKind::Other: break;
  }
  return "失败";
}

// Every download the window starts; stopped when the window closes.
DownloadStop& WindowDownloads() {
  static DownloadStop stop;
  return stop;
}

// The page count a box holds, without wrapping: a number beyond every
// bound reads as the largest, never as its remainder modulo 2^32; no
// number reads as 0.
std::int64_t PageCountIn(const Text& box) {
  bool too_large = false;
  const std::optional<std::int64_t> count = TextToInt64(box, &too_large);
  if (count) return *count;
  return too_large ? std::numeric_limits<std::int64_t>::max() : 0;
}

}  // namespace

int ProgressPosition(int finished, int total) {
  if (total == 0) return 0;
  const double quotient = static_cast<double>(finished) / static_cast<double>(total);
  const double percent = quotient * 100.0;
  return static_cast<int>(std::clamp(percent, -1.0, 101.0));
}

Text CompletionMessage(const DownloadReport& report, std::int64_t declared_pages) {
  const PagesToFetch fetched = PagesOfBook(declared_pages);
  if (fetched.cut) {
    // A page count beyond any real book: the download stopped at the cap,
    // so the book is not complete whatever became of the pages fetched.
    return ConcatText(
        Utf8ToGbkText("下载结束：书籍页面声明 "), std::to_string(declared_pages),
        Utf8ToGbkText(" 页，超出上限，只下载了前 "), IntToText(fetched.count), Utf8ToGbkText(" 页；已保存 "),
        IntToText(static_cast<std::int32_t>(report.saved.size() + report.kept.size())), Utf8ToGbkText(" 页，失败 "),
        IntToText(static_cast<std::int32_t>(report.failed.size())), Utf8ToGbkText(" 页。"));
  }
  if (report.AllSaved()) return Utf8ToGbkText("下载完成！");
  // Short enough for a message box: the pages grouped by reason, the list
  // cut after kFailedPagesListed numbers.
  return ConcatText(Utf8ToGbkText("下载结束：已保存 "),
                    IntToText(static_cast<std::int32_t>(report.saved.size() + report.kept.size())),
                    Utf8ToGbkText(" 页，失败 "), IntToText(static_cast<std::int32_t>(report.failed.size())),
                    Utf8ToGbkText(" 页："),
                    Utf8ToGbkText(FailedPagesText(report, kFailedPagesListed, "（", "）", "；", &ChineseReason)));
}

PageTarget WindowPageTarget(int page) {
  const BookPictures pictures = CurrentBookPictures();
  return PageTarget{PageImageAddress(GetText(Control::下载绝对地址框), page, pictures.naming),
                    ConcatText(SaveFolder(), IntToText(page), ".", pictures.naming.FileExtension(page))};
}

bool StopWindowDownloads(std::chrono::milliseconds bound) { return WindowDownloads().Stop(bound); }

void LaunchDownload(std::int32_t) {
  StartThread(&DownloadPages, 0);
  PumpingDelay(10);
  ProcessEvents();
}

void DownloadPages(std::int32_t) {
  // Read once: later edits of the box do not change how many pages come.
  const std::int64_t count = PageCountIn(GetText(Control::页数框));
  if (count < 1) return;

  DownloadSettings settings;
  settings.threads = std::clamp<int>(TextToInt(GetText(Control::编辑框_线程数)), 1, kMaxThreads);
  // The window replaces pages of the same name, as a fresh download should.
  settings.keep_complete = false;
  // Picture requests name the book page, as a browser's do.
  settings.fetch.referer = PictureReferer(GbkToUtf8(GetText(Control::书籍地址框)));
  settings.stop = &WindowDownloads();
  settings.fetch.cookies = CurrentBookPictures().cookies;

  const auto on_finished = [](const PageOutcome&, int finished) {
    SetText(Control::进度标签, IntToText(finished));
    // The bar is measured against what the box holds now.
    const std::int64_t total = PageCountIn(GetText(Control::页数框));
    SetPosition(Control::进度条, ProgressPosition(finished, static_cast<int>(std::clamp<std::int64_t>(
                                                                total, std::numeric_limits<int>::min(), kMaxPages))));
  };
  const DownloadReport report =
      DownloadBook(PageRange(PagesOfBook(count).count), settings, &WindowPageTarget, on_finished);
  CurrentDesktop()->ShowMessage(CompletionMessage(report, count));
}

}  // namespace folivex
