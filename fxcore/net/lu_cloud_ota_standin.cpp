/*
 * Keeps in memory, under one lock, the callbacks registered for the image apply and the progress
 * messages sent, and hands both back as copies. Nothing here calls a callback: whoever feeds a
 * container takes the registration and makes the start, feed and finish calls itself.
 */
#include "fxcore/net/lu_cloud_ota.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex s_Lock;
LuCloudOtaRegistration s_Reg{};
std::string s_Progress;
}  // namespace

void LuCloudOta_SetApplyCallbacks(LuCloudOtaFeedCb feed, LuCloudOtaFinishCb finish, std::size_t first_block,
                                  void* cookie)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    s_Reg.feed = feed;
    s_Reg.finish = finish;
    s_Reg.first_block = first_block;
    s_Reg.cookie = cookie;
}

void LuCloudOta_SetStartCallback(LuCloudOtaStartCb start)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    s_Reg.start = start;
}

void LuCloudApi_SetOtaProgress(int progress, const char* status)
{
    if (!status)
        return;
    std::lock_guard<std::mutex> lock(s_Lock);
    if (!s_Progress.empty())
        s_Progress += "\n";
    s_Progress += std::to_string(progress) + " " + status;
}

LuCloudOtaRegistration LuCloudOta_StandinRegistration(void)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    return s_Reg;
}

const char* LuCloudApi_StandinProgressLog(void)
{
    // One copy per thread keeps the returned text valid after the lock is released, until the same
    // thread asks again.
    static thread_local std::string copy;
    std::lock_guard<std::mutex> lock(s_Lock);
    copy = s_Progress;
    return copy.c_str();
}

void LuCloudApi_StandinClearProgress(void)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    s_Progress.clear();
}
