/* A plug-in that misbehaves on request, for the engine's failure tests. The
 * parameters say what goes wrong. */
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include "torvellan_plugin.h"

static const TvlExports* g_tvl;
static volatile int g_zero = 0;

void TvlnSetExports(const TvlExports* exports) { g_tvl = exports; }

static void Crash(void) { *(volatile int*)(uintptr_t)g_zero = 1; }

static int Misbehave(const char* what) {
  if (strcmp(what, "crash") == 0) Crash();
  if (strcmp(what, "abort") == 0) abort();
  if (strcmp(what, "divide") == 0) raise(SIGFPE);
  return 0;
}

void Initialize(const char* parameters) { Misbehave(parameters); }

int32_t Message(const char* message, const int32_t* colours, char* reply) {
  (void)colours;
  if (strcmp(message, "overflow") == 0) memset(reply, 'x', TVL_RETURN_STRING_MAX + 8);
  return 0;
}

int32_t TvlnPlugInMain(const TvlExports* tvl, TvlDrawTarget* window, const char* parameters, int32_t* number,
                       char* string) {
  (void)window;
  if (strcmp(parameters, "overflow") == 0) {
    memset(string, 'x', TVL_RETURN_STRING_MAX + 8);
    return 0;
  }
  if (strcmp(parameters, "bad-target") == 0) {
    /* A stride shorter than a row, and a buffer too small for the sprite. */
    static uint8_t tiny[16];
    TvlDrawTarget t = {100, 100, 3, tiny, 0, 0, 0};
    tvl->BltSpriteTo(&t, 1);
    TvlDrawTarget none = {4, 4, 12, 0, 0, 0, 0};
    tvl->BltBGTo(&none);
    static int not_ours;
    TvlDib foreign = {1, 1, 0, (uint8_t*)&not_ours};
    tvl->FreeDIB(&foreign);
    tvl->TvlnGetWindowSize(0, 0);
    tvl->TvlnGetFontType(0, 0);
    *number = tvl->GetSpriteData(5000, 0, 0, 0) + 1;
    return 0;
  }
  if (strcmp(parameters, "exports-match") == 0) {
    *number = tvl == g_tvl && tvl->size >= sizeof(TvlExports) && tvl->version == TVL_EXPORTS_VERSION;
    return 0;
  }
  if (strcmp(parameters, "spin") == 0) {
    /* Keeps the window alive until the engine says it is closing. */
    while (!tvl->TvlnDoEvents()) {
    }
    *number = 99;
    return 0;
  }
  return Misbehave(parameters);
}

/* An image loader that claims a picture far larger than the block it
 * hands back. */
int32_t GetPicture(const char* source, int32_t length, uint32_t flag, void** info, void** pixels,
                   TvlSpiProgress progress, int32_t user) {
  (void)source;
  (void)length;
  (void)flag;
  (void)progress;
  (void)user;
  unsigned char* h = calloc(1, 40);
  unsigned char* p = calloc(1, 16);
  h[0] = 40;
  h[4] = 0x10;
  h[5] = 0x27; /* 10000 wide */
  h[8] = 0x10;
  h[9] = 0x27; /* 10000 high */
  h[12] = 1;
  h[14] = 24;
  *info = h;
  *pixels = p;
  return 0;
}
