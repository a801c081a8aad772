# NEOchrome pictures as a host knows them before it asks Gesso; the layout
# is in Neochrome.h. Every file is 32128 bytes long and begins with four zero
# bytes, and a writer that filled the filename field left its dot at offset
# 44; about a third of real files have the field empty, and only their name
# and size tell them.
translator_format(neochrome
  TYPE -neo
  NAME NEOchrome
  MIME_TYPE image/x-neochrome
  HEADER Neochrome.h
  NAMESPACE neochrome
  LARGEST_FILE 32128 kFileSize
  LARGEST_PICTURE 320 200 kWidth kHeight
  FIXED_SIZE 32128 kFileSize
  NAME_RULE_NOTE "its filename field is empty"
  # What a file taken by its name begins with: zero flags and a resolution
  # word of 0 to 2.
  NAME_RULE_MARK 0:00000000
  NAME_RULE_MARK 0:00000001
  NAME_RULE_MARK 0:00000002
  # Gesso takes a file for its own by its mark and its size alone.
  ONLY_ITS_KINDS
  KIND neo "NEOchrome" CERTAIN MARK 0:00000000 44:2E SIZE 32128 kFileSize PRIORITY 20
)
