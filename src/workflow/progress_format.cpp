#include "workflow/progress_format.h"

#include <cmath>

#include "workflow/c_locale_format.h"

namespace kestrin {

namespace {

// Short printf-style texts with a decimal point whatever the process's locale.
template <typename... Args>
std::wstring format(const wchar_t* fmt, Args... args) {
  return formatInCLocale(fmt, args...);
}

std::wstring percentText(double percent) { return format(L"%.1f", percent); }

constexpr double kGiB = 1073741824.0;
constexpr double kMiB = 1048576.0;

}  // namespace

std::wstring ProgressDisplay::formatSpeed() const {
  const double r = rateSample;
  if (r > kGiB) return format(L"%.1f GBps", r / kGiB);
  if (r > kMiB) return format(L"%.1f MBps", r / kMiB);
  if (r > 1024) return format(L"%d KBps", static_cast<int>(r / 1024));
  return format(L"%d Bps", static_cast<int>(r));
}

std::wstring ProgressDisplay::formatTime() const {
  const double t = remainingSeconds;
  if (t > 86400) return format(L"%.1f 天", t / 86400);
  if (t > 3600) return format(L"%.1f 小时", t / 3600);
  if (t > 60) return format(L"%.1f 分钟", t / 60);
  if (t >= 0) return format(L"%d 秒", static_cast<int>(t));
  return L"...";
}

std::wstring formatSize(std::int64_t x) {
  constexpr std::int64_t kGiga = 1000000000;
  constexpr std::int64_t kMega = 1000000;
  if (x > kGiga) {
    const std::int64_t a = x / kGiga;
    const std::int64_t b = (x - a * kGiga) / kMega;
    const std::int64_t c = (x - a * kGiga - b * kMega) / 1024;
    return format(L"%lld,%03lld,%03lldKB", static_cast<long long>(a),
                  static_cast<long long>(b), static_cast<long long>(c));
  }
  if (x > 1048576) {
    const std::int64_t b = x / kMega;
    const std::int64_t c = (x - b * kMega) / 1024;
    return format(L"%lld,%03lldKB", static_cast<long long>(b), static_cast<long long>(c));
  }
  if (x > 1024) return format(L"%.3fKB", static_cast<double>(x) / 1024);
  return format(L"%.2fB", static_cast<double>(x));
}

std::wstring formatStateText(const DownloadStatus& status) {
  const int n = static_cast<int>(status.doneRatio * 100);
  switch (status.state) {
    case CheckingFiles: return format(L"检查已下载文件 (%d%%)", n);
    case Downloading: return L"下载中";
    case Finished: return L"已完成";
    case Allocating: return L"分配磁盘空间中";
    case CheckingResumeData: return format(L"正在检查续传文件 (%d%%)", n);
    default: return L"";
  }
}

ProgressView pollView(bool paused, const DownloadStatus& status, std::int64_t total,
                      ProgressDisplay& display) {
  ProgressView view;
  // A torrent's total is never 0; guard anyway so the bar never gets a NaN.
  const double percent =
      total > 0 ? static_cast<double>(status.totalDone) * 100.0 / static_cast<double>(total) : 0.0;

  if (status.state == Downloading) {
    const std::wstring doneText = formatSize(status.totalDone);
    const std::wstring totalText = formatSize(total);
    if (!paused) {
      if (display.tickCounter == 0 || display.tickCounter == 5) {
        if (display.rateSample > 0)
          display.remainingSeconds =
              static_cast<double>(total - status.totalDone) / display.rateSample;
        display.rateSample = static_cast<double>(status.downloadRate);
      }
      const std::wstring timeText = display.formatTime();
      const std::wstring speedText = display.formatSpeed();
      view.caption = L"(" + percentText(percent) + L"%) " + L"剩余" + timeText;
      view.statusLine = doneText + L"/" + totalText + L" (" + percentText(percent) + L"%) " +
                        L"速度:" + L" " + speedText;
      if (display.remainingSeconds > 0) view.statusLine += L"，剩余时间约" + timeText;
    } else {
      view.caption = L"已暂停 已下载" + percentText(percent) + L"%";
      view.statusLine = L"已暂停 " + doneText + L"/" + totalText;
    }
  } else if (paused) {
    view.caption = L"已暂停";
    view.statusLine = L"已暂停";
  } else {
    view.statusLine = formatStateText(status);
    view.caption = L"Drovana下载器";
  }
  view.position = static_cast<int>(std::trunc(percent));
  return view;
}

void advanceTick(ProgressDisplay& display) {
  ++display.tickCounter;
  if (display.tickCounter > 9) display.tickCounter -= 10;
}

}  // namespace kestrin
