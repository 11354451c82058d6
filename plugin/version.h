#pragma once

// The one version of the filter: the plug-in's information string and the CLI's --version.
#define VELMADRA2_VERSION "1.0.0"
#define VELMADRA2_INFORMATION "Velmadra2 analog chroma crosstalk filter version " VELMADRA2_VERSION
