// gzcompress and gzdecompress (archives).
#pragma once
