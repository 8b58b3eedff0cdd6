// Chunk file reader.
