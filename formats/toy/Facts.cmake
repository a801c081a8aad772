# The toy format as a host knows it before it asks Crayon; the layout is in
# Toy.h. Every file begins "TOY!".
translator_format(toy
  TYPE -toy
  NAME Toy
  MIME_TYPE image/x-toy
  HEADER Toy.h
  NAMESPACE toy
  LARGEST_FILE 22 kFileSize
  LARGEST_PICTURE 16 8 kWidth kHeight
  KIND toy "Toy picture" CERTAIN MARK 0:544F5921
)
