# Degas and Degas Elite pictures as a host knows them before it asks Easel;
# the layout is in Degas.h. No Degas file has a mark: once Easel accepts a
# file, its flags and resolution bytes tell which of the six kinds it is.
#
# The desktop's content test, for a file that comes without a name, asks for
# those bytes and an ST palette (no colour word has a bit above bit 11), and
# stands above TGA's (priority 50), whose marks some Degas pictures show in
# their first colour words. A low resolution picture whose colour 0 is 0-3
# begins as a NEOchrome file does (zero flags and resolution words), and the
# content test leaves it to the name, which is what tells a NEOchrome file
# with an empty filename field.
translator_format(degas
  TYPE degE
  NAME Degas
  MIME_TYPE image/x-degas
  HEADER Degas.h
  NAMESPACE degas
  LARGEST_FILE 32896 kLongestCompressedFile
  LARGEST_PICTURE 640 400 kGeometry[kHigh].width kGeometry[kHigh].outputHeight
  SNIFF 2:0000*16/F000*16
  # Easel takes no file whose flags and resolution bytes are not one of the
  # kinds' marks, nor an uncompressed one of another length than its image
  # with at most a full trailer.
  ONLY_ITS_KINDS
  KIND pi1 "Degas, low resolution" MARK 0:0000
    SIZE 32034 kUncompressedSize 32066 kUncompressedSizeWithTrailer PRIORITY 60 SNIFF_ANY 2&0FFC
  KIND pi2 "Degas, medium resolution" MARK 0:0001
    SIZE 32034 kUncompressedSize 32066 kUncompressedSizeWithTrailer PRIORITY 60
  KIND pi3 "Degas, high resolution" MARK 0:0002
    SIZE 32034 kUncompressedSize 32066 kUncompressedSizeWithTrailer PRIORITY 60
  KIND pc1 "Degas Elite, low resolution, compressed" MARK 0:8000 PRIORITY 60
  KIND pc2 "Degas Elite, medium resolution, compressed" MARK 0:8001 PRIORITY 60
  KIND pc3 "Degas Elite, high resolution, compressed" MARK 0:8002 PRIORITY 60
)
