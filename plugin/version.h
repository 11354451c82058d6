#pragma once

// The one version of the filter: the plug-in's information string and the CLI's --version.
// VELMADRA2_VERSION comes from the build (CMake's project(VERSION), a compile definition of the
// core library), so the packages, the command and the DLL cannot disagree.
#ifndef VELMADRA2_VERSION
#error "VELMADRA2_VERSION is defined by the build (CMakeLists.txt, project VERSION)"
#endif
#define VELMADRA2_INFORMATION "Velmadra2 analog chroma crosstalk filter version " VELMADRA2_VERSION
