# Spectrum 512 pictures as a host knows them before it asks Prism; the layout
# is in Spectrum512.h. A compressed file begins "SP", a zero word and two
# length fields below 65536; an uncompressed one has only its blank first
# line, which tells it from the other kinds once Prism accepts it, and which
# the desktop's content test takes at a low priority for a file that comes
# without a name.
#
# The longest compressed file Prism reads: its 12 header bytes, four planes
# of at most 8000 data bytes coded the costliest way (a literal run of one
# byte each, two bytes a data byte), and 199 lines of three palettes of a
# mask and 15 colour words. Whatever follows is never read.
#
# .spc is also the extension of PKCS#7 certificates: its glob weighs less
# than the system's, so that a file named so is a certificate unless its
# content is a Spectrum picture's.
translator_format(spectrum512
  TYPE -sp?
  NAME "Spectrum 512"
  MIME_TYPE image/x-spectrum512
  HEADER Spectrum512.h
  NAMESPACE spectrum512
  LARGEST_FILE 83116
    "kCompressedDataOffset + kPlanes * (kIndexBufferPixels / kPixelsPerDataByte) * 2 + kHeight * kPalettesPerLine * (2 + 2 * kStoredColours)"
  LARGEST_PICTURE 320 199 kWidth kHeight
  # Prism takes a file for its own by its blank first line and its length,
  # or by the compressed header's words.
  ONLY_ITS_KINDS
  KIND spu "Spectrum 512, uncompressed" MARK 0:00*160 SIZE 51104 kFileSize PRIORITY 20
  KIND spc "Spectrum 512, compressed" CERTAIN MARK 0:53500000 4:0000 8:0000 GLOB_WEIGHT 40
)
