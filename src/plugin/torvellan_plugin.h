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
 * Other plug-in entries (signatures to be fixed with their drivers):
 *
 *   "Initialize", "Finalize", "Timer", "Draw", "Message"
 *                     layer plug-ins (setlayer).
 *   "TvlnPlugInMain"  command plug-ins (exec_dll).
 *   "expand"          sound-press plug-ins: source path, destination path.
 * ---------------------------------------------------------------------- */

#ifdef __cplusplus
}  /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(sizeof(TvlSpiFileInfo) == 428, "SPI information record is 428 bytes");
#endif

#endif /* TORVELLAN_PLUGIN_H */
