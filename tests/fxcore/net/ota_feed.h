#pragma once
// Feeds a container to the registered image apply as the OTA download task
// does: the header checked, the body in the blocks the apply asks for (the
// first one 128 bytes, 0 meaning 1 MiB) from one reused 1 MiB buffer, every
// block through the container check, then the verdict and the finish callback
// with the task's code.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct OtaFeedRun {
    int finish_code = -1;  // what finish got: 0 verified, 7 the apply stopped, 4 signature, ...
    int feed_rc = 0;       // the last feed's answer
    std::size_t peak_block = 0;
};

// read(buf, offset, length): the body bytes at offset; false when they cannot be had.
using OtaFeedRead = std::function<bool(uint8_t* buf, std::size_t offset, std::size_t length)>;

// ready, when given, is called once the block buffer is in place, before the start.
OtaFeedRun OtaFeed_Stream(const uint8_t header[128], std::size_t body_size, const OtaFeedRead& read,
                          uint32_t baseline, uint8_t board_id, const std::string& extra = "",
                          const std::function<void()>& ready = nullptr);
// extra: bytes fed after the body, as one more block.
OtaFeedRun OtaFeed_Run(const std::string& container, uint32_t baseline, uint8_t board_id,
                       const std::string& extra = "");
