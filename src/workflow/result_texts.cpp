#include "workflow/result_texts.h"

#include <array>

namespace kestrin {

namespace {

struct ResultTextRow {
  EngineResult code;
  const wchar_t* text;
};

constexpr std::array kResultTexts{
    ResultTextRow{EngineResult::ListenFailed, L"监听失败，请重试"},
    ResultTextRow{EngineResult::NetworkFailed, L"网络连失败"},
    ResultTextRow{EngineResult::ServerFailed, L"服务器不可用"},
    ResultTextRow{EngineResult::BadDocument, L"无法获取配置文件或配置文件格式错误"},
    ResultTextRow{EngineResult::OutOfMemory, L"内存不足"},
    ResultTextRow{EngineResult::ResumeSaveFailed, L"保存续传文件失败"},
    ResultTextRow{EngineResult::ResumeReadFailed, L"读取续传文件信息失败"},
};

constexpr const wchar_t* kUnknownFailure = L"未知错误";

}  // namespace

const wchar_t* resultText(EngineResult code) {
  for (const auto& row : kResultTexts) {
    if (row.code == code) return row.text;
  }
  return kUnknownFailure;
}

}  // namespace kestrin
