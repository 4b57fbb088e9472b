#pragma once
// Settings of the build for the cloud client.
#include <cstdint>

// The allowed hosts: 0 production (the default), 1 staging, 2 development.
constexpr int kCloudBuildHostCount = 3;
const char* CloudBuild_Host(int index);
// The epoch second at which this firmware was built.
int64_t CloudBuild_Time(void);
