/*
 * Passes a message to the installed handler, or else logs it, posts it as a status and answers No.
 */
#include "zcamera/ZPrompt.h"

#include <mutex>

#include "zcamera/ZLog.h"

namespace zcam {

namespace {
std::mutex gMutex;
PromptHandler gHandler;
}  // namespace

void SetPromptHandler(PromptHandler handler) {
    std::lock_guard lock(gMutex);
    gHandler = std::move(handler);
}

int Prompt(const std::string& text, const std::string& caption) {
    PromptHandler handler;
    {
        std::lock_guard lock(gMutex);
        // Copied so that the handler runs unlocked and may itself call Prompt or SetPromptHandler.
        handler = gHandler;
    }
    if (handler) return handler(text, caption);
    ZTrace log;
    log.SetDebug(false);
    log.Log("%s: %s", caption.c_str(), text.c_str());
    PostStatusMessage("%s", text.c_str());
    return ZAnswerNo;
}

}  // namespace zcam
