/*
 * Name and version strings shared by the lines that print them.
 */
#pragma once

constexpr char ProductName[] = "Kestovan";
constexpr char ProductVersion[] = "v1.11";
