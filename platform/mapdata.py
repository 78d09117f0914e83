"""Companion module of the map.

The map model itself (tiles, zones, boxes, regions and their lookups) belongs to the client.
The client binds this module's public names first of all its companions and needs none of
them, so it exports nothing.
"""
__all__ = []
