/* Torvellan plug-in interface: the entries the engine looks up in plug-in
 * libraries, with the C signatures it calls them with.
 *
 * Plug-in libraries are shared objects. A script names them Windows-style
 * ("foo.dll", "bar.spi"); the engine loads "<game folder>/foo.so" (the
 * name with its extension replaced by ".so"), else the name as given in the
 * game folder, else the name as given through the dynamic linker's search.
 * Entries are exported with C linkage under the names below and are called
 * on the engine's main thread only. Each library is loaded once and stays
 * loaded until the engine exits.
 *
 * Strings are the game's code page bytes, zero-terminated; paths are host
 * paths.
 */
#ifndef TORVELLAN_PLUGIN_H
#define TORVELLAN_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Archive extractors ("arc" command: "<archive>|<library>")
 *
 * For a file that is neither loose nor in the resource archives, the engine
 * asks each registered extractor in turn:
 *
 *   GetFileInfo(archive, 0, name, 0x80, &info)
 *     archive: host path of the archive file; name: the requested file with
 *     backslashes as separators; 0x80: compare names case-insensitively.
 *     Return 0 and fill info (at least info.position, nonzero) when the
 *     archive holds the file; anything else means "not here".
 *
 *   GetFile(archive, info.position, temp_dir, 0, NULL, 0)
 *     Writes the file into the directory temp_dir (a host path ending in
 *     '/') under the lower-cased base name of the requested file (the part
 *     after the last backslash or slash). Return 0 on success.
 * ---------------------------------------------------------------------- */

#define TVL_SPI_FLAG_IGNORE_CASE 0x80u

/* 428 bytes; the engine reads only `position`. */
typedef struct TvlSpiFileInfo {
  uint8_t method[8];   /* compression method, free text */
  uint32_t position;   /* where the file lies in the archive; must be nonzero */
  uint32_t compsize;   /* bytes in the archive */
  uint32_t filesize;   /* bytes after extraction */
  uint32_t timestamp;  /* seconds since 1970 */
  char path[200];      /* directory part inside the archive */
  char filename[200];  /* file name inside the archive */
  uint32_t crc;
} TvlSpiFileInfo;

/* Progress callback of GetFile; the engine always passes NULL. */
typedef int32_t (*TvlSpiProgress)(int32_t done, int32_t total, int32_t user);

typedef int32_t (*TvlSpiGetFileInfoFn)(const char* archive, int32_t offset, const char* name,
                                       uint32_t flag, TvlSpiFileInfo* info);
typedef int32_t (*TvlSpiGetFileFn)(const char* archive, int32_t position, const char* dest_dir,
                                   uint32_t flag, TvlSpiProgress progress, int32_t user);

int32_t GetFileInfo(const char* archive, int32_t offset, const char* name, uint32_t flag,
                    TvlSpiFileInfo* info);
int32_t GetFile(const char* archive, int32_t position, const char* dest_dir, uint32_t flag,
                TvlSpiProgress progress, int32_t user);

/* ------------------------------------------------------------------------
 * Archive lookup offered by the engine to plug-ins (TVAGetFile)
 *
 * Finds a file in the resource archives: writes the host path of the archive
 * (at most TVL_ARCHIVE_PATH_MAX bytes with the zero), the entry's offset
 * (lead bytes of the archive not included) and its unpacked size; returns 1
 * if found, 0 if not. The entry's compression kind is not reported.
 * How a plug-in obtains this function belongs to the exported drawing
 * interface.
 * ---------------------------------------------------------------------- */

#define TVL_ARCHIVE_PATH_MAX 4096

typedef int32_t (*TvlTVAGetFileFn)(const char* name, char* archive_path, uint32_t* offset,
                                   uint32_t* size);

/* ------------------------------------------------------------------------
 * Image loaders ("spi" command: "<library>|<extension>")
 *
 * A picture whose file extension (lower case) equals a registered extension
 * is decoded by that library's GetPicture:
 *
 *   GetPicture(source, length, flag, &info, &pixels, NULL, 0)
 *     flag TVL_PICTURE_FILE (0): source is the host path of the file and
 *     length is 0. flag TVL_PICTURE_MEMORY (1): source points at the file's
 *     bytes (read from an archive) and length is their count.
 *     Return 0 on success, with two blocks allocated with malloc() that the
 *     engine frees with free():
 *       *info:   a 40-byte BMP information header (width, height > 0 for
 *                rows stored bottom-up, planes, bits per pixel 1, 4, 8, 16,
 *                24 or 32, compression 0, ..., colours used) followed by the
 *                palette (4 bytes per entry: blue, green, red, 0; colours-used
 *                entries, or 2, 16, 256 for 1, 4, 8 bits when that is 0);
 *       *pixels: height rows of ((width * bits + 31) / 32) * 4 bytes, the
 *                bottom row first.
 *     Any other result means the library cannot decode the picture.
 * ---------------------------------------------------------------------- */

#define TVL_PICTURE_FILE 0u
#define TVL_PICTURE_MEMORY 1u

typedef int32_t (*TvlGetPictureFn)(const char* source, int32_t length, uint32_t flag,
                                   void** info, void** pixels, TvlSpiProgress progress,
                                   int32_t user);

int32_t GetPicture(const char* source, int32_t length, uint32_t flag, void** info, void** pixels,
                   TvlSpiProgress progress, int32_t user);

/* ------------------------------------------------------------------------
 * Effect libraries (transition type 99, mask text "<library>/<parameters>")
 *
 *   Effect(window, display, scene, display_pixels, scene_pixels, &rect,
 *          parameters, duration)
 *     Runs the whole transition and returns when it is over.
 *     window:  the picture the window shows; draw the frames into its
 *              pixels and call window->present(window->host, x, y, w, h) to
 *              show a rectangle of them, and window->do_events(window->host)
 *              once per frame to keep the window alive (nonzero: the engine
 *              is closing, return at once).
 *     display: the old picture (what the window showed before); scene: the
 *              new picture. display_pixels and scene_pixels are their pixels.
 *     rect:    the area to change, inclusive, inside the screen.
 *     parameters: the mask text after the first "/" ("" when none).
 *     duration: in ms, already shortened by the speed settings.
 *   All surfaces are screen-sized, 24 bits per pixel (blue, green, red),
 *   stored from the top row down with `stride` bytes per row. When Effect
 *   returns, the engine shows the area of the scene itself.
 * ---------------------------------------------------------------------- */

typedef struct TvlDrawTarget {
  int32_t width;
  int32_t height;
  int32_t stride;  /* bytes per row */
  uint8_t* pixels; /* row 0 is the top row */
  /* Window target only (NULL in the others). */
  void (*present)(void* host, int32_t x, int32_t y, int32_t w, int32_t h);
  int32_t (*do_events)(void* host);
  void* host;
} TvlDrawTarget;

typedef struct TvlRect {
  int32_t left, top, right, bottom; /* inclusive */
} TvlRect;

typedef void (*TvlEffectFn)(TvlDrawTarget* window, TvlDrawTarget* display, TvlDrawTarget* scene,
                            uint8_t* display_pixels, uint8_t* scene_pixels, const TvlRect* rect,
                            const char* parameters, int32_t duration);

void Effect(TvlDrawTarget* window, TvlDrawTarget* display, TvlDrawTarget* scene, uint8_t* display_pixels,
            uint8_t* scene_pixels, const TvlRect* rect, const char* parameters, int32_t duration);

/* ------------------------------------------------------------------------
 * Font renderers ("dllfont" command; glyph type 3 of "mojitype" and of the
 * ":s" string images)
 *
 *   Font(character, buffer, width, height, red, green, blue, face)
 *     character: one text cell, two bytes of the game's code page and a
 *     zero (a double-byte character, or two single-byte characters).
 *     buffer: width x height pixels of 4 bytes, rows from the top, zeroed
 *     by the engine. Per pixel write byte 0 = coverage (0 nothing, 255
 *     fully inked) and bytes 1, 2, 3 = the red, green and blue to show
 *     there (normally red, green, blue scaled by the coverage).
 *     face: the face name the script asked for (code-page bytes).
 *   The result is not used.
 * ---------------------------------------------------------------------- */

typedef int32_t (*TvlFontFn)(const char* character, uint8_t* buffer, int32_t width, int32_t height,
                             int32_t red, int32_t green, int32_t blue, const char* face);

int32_t Font(const char* character, uint8_t* buffer, int32_t width, int32_t height, int32_t red,
             int32_t green, int32_t blue, const char* face);

/* ------------------------------------------------------------------------
 * The functions the engine exports to plug-ins
 *
 * How they reach a plug-in: when the engine loads a library (for whatever
 * entry), it looks up the optional entry
 *
 *   void TvlnSetExports(const TvlExports* exports);
 *
 * and, when the library has it, calls it once, before any other entry of
 * that library. The table stays valid until the engine exits; keep the
 * pointer. No symbol of the engine itself is ever linked against, so a
 * plug-in needs no import library and works with any build of the engine.
 * A plug-in checks `size` before it uses a member that a later version may
 * have added (members are only ever appended).
 *
 * The functions may be called while the plug-in runs inside an engine call
 * (any of its entries), on the main thread; outside such a call they do
 * nothing and return 0. Drawing handles (TvlDrawTarget pointers) stay valid
 * until the plug-in's entry returns; do not keep them.
 *
 * "Destination surface": the picture the window shows (draw there, then
 * TvlnRefreshWindow). "Source surface": the composed scene, the new picture
 * of a transition. Both are screen-sized, 24 bits per pixel (blue, green,
 * red), row 0 at the top.
 * ---------------------------------------------------------------------- */

#define TVL_EXPORTS_VERSION 1u
#define TVL_FACE_NAME_MAX 32      /* TvlnGetFontType writes at most this many bytes */
#define TVL_RETURN_STRING_MAX 4096 /* the string buffer of TvlnPlugInMain and Message */

/* A picture loaded by AllocDIB. pixels: width x height pixels of 24 bits
 * (blue, green, red), rows bottom-up, each row padded to a multiple of 4
 * bytes; released only with FreeDIB. A picture that cannot be loaded gives
 * four zero fields. */
typedef struct TvlDib {
  int32_t width;
  int32_t height;
  int32_t palette_count; /* 0: 24-bit pixels (always, the engine converts) */
  uint8_t* pixels;
} TvlDib;

typedef struct TvlExports {
  uint32_t size;    /* sizeof(TvlExports) as the engine was built */
  uint32_t version; /* TVL_EXPORTS_VERSION */

  /* The window: a TvlDrawTarget of the picture it shows, with present and
   * do_events (see Effect libraries above). */
  TvlDrawTarget* (*TvlnGetWindow)(void);
  /* The screen mode's width and height. */
  void (*TvlnGetWindowSize)(int32_t* width, int32_t* height);
  TvlDrawTarget* (*TvlnGetDestDC)(void);
  TvlDrawTarget* (*TvlnGetSrcDC)(void);
  /* Copies the destination surface to the window. */
  void (*TvlnRefreshWindow)(void);
  /* Serves the window's event queue once; nonzero: the engine is closing,
   * return from the entry at once. */
  int32_t (*TvlnDoEvents)(void);
  /* Copies the current font face (code-page bytes) into name, at most
   * TVL_FACE_NAME_MAX bytes with the zero; *index is set when the face is
   * in the font menu's list, else left as it is. */
  void (*TvlnGetFontType)(char* name, int32_t* index);

  /* Drawing onto the destination surface. */
  void (*DrawClear)(void);                             /* black */
  void (*DrawFill)(int32_t red, int32_t green, int32_t blue); /* 0-255 each */
  void (*DrawBG)(void);                                /* the background at (0, 0) */
  /* The background scaled (percent) and rotated (degrees, counter-clockwise)
   * about its centre, placed at (x, y). */
  void (*DrawBG2)(int32_t x, int32_t y, int32_t scale_x, int32_t scale_y, int32_t rotation);
  /* Sprite k (0-999): its cell and alpha are set (cell clamped to the cells
   * it has, alpha to 0-255) and it is drawn at (x, y) as composition draws
   * sprites. */
  void (*DrawSP)(int32_t k, int32_t cell, int32_t alpha, int32_t x, int32_t y);
  /* The same clamping, then drawn scaled and rotated centred at (x, y);
   * the sprite's alpha is restored afterwards (the cell stays). */
  void (*DrawSP2)(int32_t k, int32_t cell, int32_t alpha, int32_t x, int32_t y, int32_t scale_x,
                  int32_t scale_y, int32_t rotation);
  /* Sprite k with the cell and alpha as given (unclamped) onto the source
   * surface at (x, y), clipped to the cell's rectangle there. */
  void (*RenderSprite)(int32_t k, int32_t cell, int32_t x, int32_t y, int32_t alpha);
  /* Sprite k's whole picture (all cells; an alpha picture as colour and mask
   * halves side by side) copied to target at (0, 0), clipped to target. The
   * target may be a plug-in's own buffer: width, height, stride and pixels
   * must describe it; a target that does not is refused. */
  void (*BltSpriteTo)(TvlDrawTarget* target, int32_t k);
  void (*BltBGTo)(TvlDrawTarget* target);
  /* Cell width (picture width / cells, halved for alpha pictures), height
   * and cell count of sprite k; returns the cell count (0: no picture). */
  int32_t (*GetSpriteData)(int32_t k, int32_t* cell_width, int32_t* height, int32_t* cells);
  /* Loads an image specification with the engine's loader (loose files,
   * archives, image-loader plug-ins, tags) into *dib; returns 1 when
   * loaded, 0 (and a zeroed *dib) when not. A missing file is no error. */
  int32_t (*AllocDIB)(TvlDib* dib, const char* spec);
  /* Releases the pixels of an AllocDIB picture and zeroes *dib; a picture
   * the engine did not hand out is left alone (and reported). */
  void (*FreeDIB)(TvlDib* dib);
  /* See "Archive lookup" above. */
  int32_t (*TVAGetFile)(const char* name, char* archive_path, uint32_t* offset, uint32_t* size);

  /* Layer plug-ins: hidden nonzero keeps layer n (0-31) from being drawn
   * while a transition composes its new picture. Returns 1, or 0 for a bad
   * layer number. */
  int32_t (*TvlnSetLayerHidden)(int32_t layer, int32_t hidden);

  /* The engine's clock in ms (the one its waits use: a headless run's
   * virtual clock too), and a sleep on it. Effects pace their frames with
   * these. */
  uint32_t (*TvlnGetTicks)(void);
  void (*TvlnSleep)(uint32_t ms);
} TvlExports;

typedef void (*TvlSetExportsFn)(const TvlExports* exports);
void TvlnSetExports(const TvlExports* exports);

/* ------------------------------------------------------------------------
 * Layer plug-ins ("setlayer N, interval, "<library>/<parameters>"")
 *
 * A sprite whose image specification is "*N" is drawn by the library bound
 * to layer N (0-31). Every entry is optional.
 *
 *   Initialize(parameters)  once, when the game proper starts (the "game"
 *                           command; at once for a layer bound later).
 *   Timer(interval)         from the engine's animation pass, for every
 *                           shown "*N" sprite, when the layer's interval is
 *                           not 0 and more than that many ms passed since
 *                           its last call (the engine keeps waits ticking at
 *                           least every 30 ms). Nonzero: the whole screen is
 *                           composed again (Draw is called).
 *   Draw(scene, rect)       while the screen is composed, for every shown
 *                           "*N" sprite: draw into scene's pixels inside
 *                           rect (inclusive screen coordinates, the area
 *                           being composed).
 *   Message(message, colours, reply)
 *                           the "layermessage" command. colours: the 256
 *                           entries 0xRRGGBB of the text colour table;
 *                           reply: TVL_RETURN_STRING_MAX bytes, holding ""
 *                           (becomes the string that "getret" reads).
 *                           The result is the number "getret" reads; nonzero
 *                           also composes the whole screen again.
 *   Finalize()              once when the engine ends (also after a fatal
 *                           error), for every layer that was initialised.
 * ---------------------------------------------------------------------- */

typedef void (*TvlLayerInitializeFn)(const char* parameters);
typedef void (*TvlLayerFinalizeFn)(void);
typedef int32_t (*TvlLayerTimerFn)(int32_t interval);
typedef void (*TvlLayerDrawFn)(TvlDrawTarget* scene, const TvlRect* rect);
typedef int32_t (*TvlLayerMessageFn)(const char* message, const int32_t* colours, char* reply);

void Initialize(const char* parameters);
void Finalize(void);
int32_t Timer(int32_t interval);
void Draw(TvlDrawTarget* scene, const TvlRect* rect);
int32_t Message(const char* message, const int32_t* colours, char* reply);

/* ------------------------------------------------------------------------
 * Command plug-ins ("exec_dll "<library>/<parameters>"")
 *
 *   TvlnPlugInMain(engine, window, parameters, &number, string)
 *     engine: the export table (also handed to TvlnSetExports);
 *     window: as TvlnGetWindow; parameters: the text after the first "/"
 *     ("" when none); number and string: the values "getret" reads next,
 *     holding the current ones; string has TVL_RETURN_STRING_MAX bytes.
 *     Return 1 to have the whole window composed and shown again.
 * ---------------------------------------------------------------------- */

typedef int32_t (*TvlPlugInMainFn)(const TvlExports* engine, TvlDrawTarget* window, const char* parameters,
                                   int32_t* number, char* string);

int32_t TvlnPlugInMain(const TvlExports* engine, TvlDrawTarget* window, const char* parameters,
                       int32_t* number, char* string);

/* ------------------------------------------------------------------------
 * Sound-press plug-ins ("soundpressplgin "<library>|<extension>"")
 *
 *   expand(source, destination)
 *     A sound file whose extension (lower case) is registered is converted
 *     before it is played: source is the host path of the file (a copy in
 *     the temporary folder for archived files), destination the host path
 *     to write a file the engine can play (WAV, Ogg Vorbis, MP3, FLAC).
 * ---------------------------------------------------------------------- */

typedef void (*TvlExpandFn)(const char* source, const char* destination);

void expand(const char* source, const char* destination);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(sizeof(TvlSpiFileInfo) == 428, "SPI information record is 428 bytes");
#endif

#endif /* TORVELLAN_PLUGIN_H */
