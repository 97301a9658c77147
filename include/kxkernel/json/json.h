// The Json namespace: values, reader, writers.
#pragma once
